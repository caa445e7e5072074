/* The loader image at its link base: code (startup first), the texts in
   name order, then the carried stream. Past its end, at run time: the state
   block, the stack and the probability workspace. Preprocessed with cpp. */
#include "loader/memory_map.h"

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

ASSERT(EXECUTABLE_LOAD_ADDRESS < LOADER_LINK_BASE, "the executable must load below the link base");

SECTIONS
{
  . = LOADER_LINK_BASE;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
    code_end = .;
    KEEP(*(SORT_BY_NAME(.loader_texts.*)))
    payload_start = .;
    KEEP(*(.payload))
    payload_end = .;
  }

  loader_state = ALIGN(payload_end, CACHE_LINE_SIZE);
  payload_remaining = loader_state + 0;
  payload_cursor = loader_state + 4;
  lzma_lc = loader_state + 8;
  lzma_lp = loader_state + 12;
  lzma_pb = loader_state + 16;
  lzma_probs = loader_state + 20;
  kernel_size = loader_state + 24;
  kernel_load_addr = loader_state + 28;
  loader_stack_top = loader_state + LOADER_STATE_SIZE + LOADER_STACK_SIZE;
  lzma_workspace = loader_stack_top;

  /* startup copies up to the state block, and must not read what it writes. */
  ASSERT(loader_state - LOADER_LINK_BASE <= LOADER_LINK_BASE - EXECUTABLE_LOAD_ADDRESS,
         "the loader image is too large: loaded by the boot monitor, it would reach the link base")

  /DISCARD/ : {
    *(.comment) *(.note*) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.mdebug*)
  }
}
