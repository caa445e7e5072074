# Fails when an object file has undefined symbols or DSP instructions.
# cmake -DNM=... -DOBJDUMP=... -DOBJECTS=a.o;b.o -P check-object.cmake
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
  if(NOT undefined STREQUAL "")
    message(FATAL_ERROR "${object} needs symbols from outside:\n${undefined}")
  endif()
  execute_process(COMMAND ${OBJDUMP} -d ${object} OUTPUT_VARIABLE code COMMAND_ERROR_IS_FATAL ANY)
  # DSP ASE: indexed loads, paired/quad-byte operations, the extra accumulators.
  string(REGEX MATCHALL "\t(lbux|lhx|lwx|bposge[0-9]+|rddsp|wrdsp|shilo[a-z]*|mthlip|insv|bitrev|repl[a-z.]*|pick[a-z.]*|extr[a-z_.]*|extp[a-z]*|dp[a-z_.]*|mul[a-z_.]*\\.(ph|qb|w)|[a-z_]+\\.(ph|qb|qh))[ \t][^\n]*|\\$ac[1-3]"
         dsp "${code}")
  if(dsp)
    message(FATAL_ERROR "${object} holds DSP instructions:\n${dsp}")
  endif()
endforeach()
