# Checks the console's target objects as one: links them together (-r) so
# that calls between them resolve, then fails on any symbol still needed
# from outside, any DSP instruction (loader/lzma/check-object.cmake), and any
# allocated section with bytes other than code and the message texts.
# cmake -DLD=... -DNM=... -DOBJDUMP=... -DREADELF=... -DOBJECTS=a.o|b.o
#       -DCOMBINED=out.o -DCHECK_OBJECT=.../check-object.cmake -P check-console.cmake
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
execute_process(COMMAND ${LD} -EB -r -o ${COMBINED} ${OBJECTS} COMMAND_ERROR_IS_FATAL ANY)

set(OBJECTS ${COMBINED})
include(${CHECK_OBJECT})

execute_process(COMMAND ${READELF} -S -W ${COMBINED} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${sections}")
set(misplaced "")
foreach(line IN LISTS lines)
  # [Nr] Name Type Addr Off Size ES Flg Lk Inf Al
  if(line MATCHES "^ *\\[ *[0-9]+\\] +([^ ]+) +[A-Z_0-9]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+) +[0-9a-f]+ +([A-Z]*) ")
    set(name ${CMAKE_MATCH_1})
    set(size ${CMAKE_MATCH_2})
    set(flags ${CMAKE_MATCH_3})
    if(flags MATCHES "A" AND NOT size MATCHES "^0+$"
       AND NOT name MATCHES "^\\.text(\\..*)?$"
       AND NOT name MATCHES "^\\.loader_texts\\.[0-9]+$"
       AND NOT name MATCHES "^\\.(MIPS\\.abiflags|reginfo)$")
      string(APPEND misplaced "  ${name} (${size} bytes)\n")
    endif()
  endif()
endforeach()
if(NOT misplaced STREQUAL "")
  message(FATAL_ERROR "${COMBINED} has data outside code and texts:\n${misplaced}")
endif()
