#pragma once
#include <cstdint>
#include <vector>

#include "board/memory.h"
#include "host/elf.h"

namespace board {

// What the loader may touch, from the loader link's symbols and the carried
// stream's header: the load range (as long as startup's copy), the kernel
// range, and the link range up to the end of the probability workspace. A
// refused properties byte gets no workspace, a refused size no kernel range.
std::vector<Range> loader_ranges(const Elf& executable, const Elf& loader_link, uint32_t load_address);

}  // namespace board
