/* The executable: the flat loader image as one segment at the load address. */
ENTRY(startup)
SECTIONS
{
  .text 0x80060000 : { startup = .; *(.text) }
}
