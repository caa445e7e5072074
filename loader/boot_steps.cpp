#include "loader/boot_steps.h"

#include "loader/cache.h"
#include "loader/loader_state.h"
#include "loader/memory_map.h"

// Expanded in place, it would lose the loads of the ignored header bytes.
extern "C" [[gnu::noinline]] uint32_t payload_next_byte() {
  payload_remaining -= 1;
  const uint32_t byte = *reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(payload_cursor));
  payload_cursor += 1;
  return byte;
}

extern "C" bool lzma_parse_header() {
  const uint32_t properties = payload_next_byte();
  for (int i = 0; i < 4; ++i) {
    payload_next_byte();  // dictionary size: the output is the dictionary
  }
  uint32_t size = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    size |= payload_next_byte() << shift;
  }
  kernel_size = size;
  for (int i = 0; i < 4; ++i) {
    payload_next_byte();  // high word of the size
  }

  // A size of 0, the unknown-size marker or one past the link base would make
  // the decode overwrite the loader or the cache walk wrap.
  if (properties >= 225 || size == 0 || size > KERNEL_SIZE_LIMIT) {
    return false;
  }

  uint32_t rest = properties;
  uint32_t pb = 0;
  while (rest >= 45) {
    rest -= 45;
    ++pb;
  }
  uint32_t lp = 0;
  while (rest >= 9) {
    rest -= 9;
    ++lp;
  }
  lzma_lc = rest;
  lzma_lp = lp;
  lzma_pb = pb;
  return true;
}

extern "C" void cache_flush_range(uint32_t start, uint32_t size) {
  const uint32_t line_mask = ~(CACHE_LINE_SIZE - 1);
  const uint32_t last = (start + size - 1) & line_mask;
  for (uint32_t line = start & line_mask;; line += CACHE_LINE_SIZE) {
    cache_sync_line(line);
    if (line == last) {
      break;
    }
  }
}
