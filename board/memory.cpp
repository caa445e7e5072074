/*
 * Moves bytes between callers and RAM by virtual address. Both methods test the address against
 * the RAM windows before physical() turns it into an index.
 */
#include "board/memory.h"

#include <algorithm>
#include <stdexcept>

namespace board {

void Memory::load(uint32_t address, const bytes& image, uint32_t length) {
  if (!cached.holds(address, length) && !uncached.holds(address, length)) {
    throw std::runtime_error("the segment does not fit into RAM at 0x" + hex(address));
  }
  const auto first = ram_.begin() + physical(address);
  // copy returns the end of the image, where the zeros begin.
  std::fill(std::copy(image.begin(), image.end(), first), first + length, 0);
}

bytes Memory::read(Range range) const {
  // The order test comes first, as end - begin would wrap for a reversed range.
  if (range.end < range.begin || !cached.holds(range.begin, range.end - range.begin)) {
    throw std::out_of_range("not a range of RAM");
  }
  return {ram_.begin() + physical(range.begin), ram_.begin() + physical(range.end)};
}

}  // namespace board
