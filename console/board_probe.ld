/* The console probe as one loadable segment at the executable's load address. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(probe_entry)
SECTIONS
{
  . = 0x80060000;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
    *(.rodata .rodata.*)
    KEEP(*(SORT_BY_NAME(.loader_texts.*)))
  }
  /DISCARD/ : {
    *(.comment) *(.note*) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.mdebug*)
  }
}
