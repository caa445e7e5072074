// Cache maintenance by address on 32-byte lines.
#pragma once
#include <cstdint>

#if defined(LOADER_TARGET)
// Writes back and invalidates the data-cache line holding address, then
// invalidates the instruction-cache line holding it.
inline void cache_sync_line(uint32_t address) {
  asm volatile(
      "cache 0x15, 0(%0)\n\t"
      "cache 0x10, 0(%0)"
      :
      : "r"(address)
      : "memory");
}
#else
void cache_sync_line(uint32_t address);  // host tests record the lines
#endif
