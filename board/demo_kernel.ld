/* The demo kernel: its bytes from 0x80060000, then its zero-initialised data. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x80060000;
  .text : {
    image_start = .;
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
