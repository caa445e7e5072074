/* The executable: the flat loader image as one segment at the load address. */
#include "loader/memory_map.h"

ENTRY(startup)
SECTIONS
{
  .text EXECUTABLE_LOAD_ADDRESS : { startup = .; *(.text) }
}
