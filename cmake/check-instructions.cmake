# Fails unless OBJECT holds only instructions that run whatever Status the boot
# monitor left. DSP and floating-point ones trap unless it enabled them.
#   cmake -DOBJDUMP=... -DOBJECT=... -P check-instructions.cmake
cmake_minimum_required(VERSION 3.25)

set(allowed
  add addi addiu addu sub subu negu and andi or ori xor xori nor lui slt slti sltiu sltu clo clz movn movz
  sll sllv sra srav srl srlv ror rorv ext ins seb seh wsbh
  mul mult multu madd maddu msub msubu div divu mfhi mflo mthi mtlo
  lb lbu lh lhu lw lwl lwr sb sh sw swl swr
  beq bne bgez bgtz blez bltz beql bnel bgezl bgtzl blezl bltzl bgezal bltzal j jal jalr jr
  teq break mfc0 mtc0 cache sync)

execute_process(COMMAND ${OBJDUMP} -d -M no-aliases --no-show-raw-insn ${OBJECT}
  OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+:\t[^\n]+" instructions "${listing}")
if(NOT instructions)
  message(FATAL_ERROR "${OBJECT} holds no code")
endif()
foreach(instruction IN LISTS instructions)
  string(REGEX MATCH ":\t([^\t]+)" ignored "${instruction}")
  # $ac1 to $ac3 are the DSP extension's further accumulators.
  if(NOT CMAKE_MATCH_1 IN_LIST allowed OR instruction MATCHES "\\$ac[1-3]")
    message(SEND_ERROR "not a plain integer instruction: ${instruction}")
  endif()
endforeach()
