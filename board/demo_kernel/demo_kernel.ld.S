/* The demo kernel: its bytes from the kernel load address, then its zero-initialised data. */
#include "loader/memory_map.h"

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = KERNEL_LOAD_ADDRESS;
  .text : {
    KEEP(*(.text.head))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    KEEP(*(.pad))
    image_end = .;
  }
  .bss (NOLOAD) : ALIGN(16) {
    bss_start = .;
    *(.bss .bss.*)
    . = ALIGN(16);
    bss_end = .;
  }
  /DISCARD/ : {
    *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.comment) *(.note*) *(.mdebug*)
  }
}
