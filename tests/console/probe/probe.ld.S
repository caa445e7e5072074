/* The console probe as one loadable segment. */
#include "loader/memory_map.h"

ENTRY(probe_entry)
SECTIONS
{
  .text EXECUTABLE_LOAD_ADDRESS : { *(.text .text.* .rodata .rodata.* .loader_texts.*) }
  /DISCARD/ : { *(*) }
}
