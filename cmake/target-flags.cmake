# No DSP instructions: with Status.MX as the boot monitor left it they would trap.
add_compile_options(-EB -march=74kc -mno-dsp -mno-dspr2 -mno-abicalls -fno-pic -G0)

# Freestanding C++: no library calls, and no tables in sections that the loader
# link does not place. Built for size: only the decoder's speed counts, and it
# has flags of its own.
set(cxx_flags
  -Os -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-threadsafe-statics -fno-stack-protector -fno-jump-tables -fno-tree-switch-conversion
  -fno-tree-loop-distribute-patterns -ffunction-sections)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${cxx_flags}>")

if(CMAKE_COMPILE_WARNING_AS_ERROR)
  add_compile_options(-Wa,--fatal-warnings)
endif()
