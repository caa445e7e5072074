// The ranges that the loader and its kernel may touch, from the loader link.
#include <stdexcept>

#include "board/board.h"
#include "loader/memory_map.h"

namespace board {

namespace {

// Throws with the symbol's name, so a loader link that lacks one stops the set-up instead of
// giving address 0.
uint32_t symbol(const Elf& elf, const char* name) {
  const auto it = elf.symbols.find(name);
  if (it == elf.symbols.end()) {
    throw std::runtime_error(std::string("the loader link has no symbol ") + name);
  }
  return it->second;
}

}  // namespace

std::vector<Range> loader_ranges(const std::vector<uint8_t>& executable, const Elf& loader_link,
                                 uint32_t load_address) {
  const Elf exe = parse_elf(executable);
  const uint32_t start = symbol(loader_link, "payload_start");
  const uint32_t state = symbol(loader_link, "loader_state");
  const uint32_t stack_top = symbol(loader_link, "loader_stack_top");

  // The carried stream's header, read from the segment as loaded.
  const size_t header = size_t(exe.offset) + (start - LOADER_LINK_BASE);
  if (header + 13 > size_t(exe.offset) + exe.filesz) {
    throw std::runtime_error("the executable holds no whole stream header");
  }
  const uint32_t properties = executable[header];
  uint32_t kernel_size = 0;
  for (int i = 0; i < 4; ++i) {
    // The size is little-endian in the stream: bytes 00 00 40 00 give 0x400000.
    kernel_size |= uint32_t(executable[header + 5 + i]) << (8 * i);
  }

  std::vector<Range> ranges;
  ranges.push_back({load_address, load_address + (state - LOADER_LINK_BASE)});
  // An empty or too large kernel gets no range at all.
  if (kernel_size != 0 && kernel_size <= KERNEL_SIZE_LIMIT) {
    ranges.push_back({KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS + kernel_size});
  }
  uint32_t end = stack_top;
  // Valid bytes run from 0 to 224, as 9 * 5 * 5 = 225.
  if (properties < 225) {
    const uint32_t lc = properties % 9, lp = properties % 45 / 9;
    // Four bytes for each cell. Properties 93 give lc = 3 and lp = 0, so 1846 + 6144 = 7990 cells,
    // or 31960 bytes above the stack top.
    end += 4 * (1846 + (768u << (lc + lp)));
  }
  ranges.push_back({LOADER_LINK_BASE, end});
  return ranges;
}

}  // namespace board
