# Freestanding code for the board. No DSP instructions: with Status.MX as the
# boot monitor left it they would trap. No jump tables, no library calls, no
# sections the link script does not place.
set(TARGET_FLAGS
  -EB -march=74kc -mno-dsp -mno-dspr2 -mno-abicalls -fno-pic -G0
  -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector -fno-jump-tables
  -fno-tree-loop-distribute-patterns -ffunction-sections -nostdlib -nostartfiles
  -Wall -Wextra)
add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:${TARGET_FLAGS}>"
  "$<$<COMPILE_LANGUAGE:C>:${TARGET_FLAGS}>"
  "$<$<COMPILE_LANGUAGE:ASM>:-EB;-march=74kc;-mno-dsp;-mno-dspr2;-mno-abicalls;-fno-pic;-G0>")
add_compile_definitions(LOADER_TARGET=1)
set(TARGET_OPT -O2 CACHE STRING "Optimisation flags of the firmware")
add_compile_options(${TARGET_OPT})
