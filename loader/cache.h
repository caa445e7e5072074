// Cache maintenance by address, for C++ and assembly.
#pragma once

#define CACHE_HIT_WRITEBACK_INVALIDATE_D 0x15
#define CACHE_HIT_INVALIDATE_I 0x10

#ifndef __ASSEMBLER__
#include <cstdint>

// Makes what was stored in the line at address visible to instruction fetch.
inline void cache_sync_line(uint32_t address) {
  asm volatile(
      "cache %1, 0(%0)\n\t"
      "cache %2, 0(%0)"
      :
      : "r"(address), "i"(CACHE_HIT_WRITEBACK_INVALIDATE_D), "i"(CACHE_HIT_INVALIDATE_I)
      : "memory");
}
#endif
