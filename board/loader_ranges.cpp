/*
 * Turns link-time symbols into the ranges for a run. Distances from LOADER_LINK_BASE locate the
 * stream header in the executable's segment, and that header then decides how far the workspace
 * and the kernel reach.
 */
#include "board/loader_ranges.h"

#include <stdexcept>

#include "host/stream_header.h"
#include "loader/lzma/workspace.h"
#include "loader/memory_map.h"

namespace board {

std::vector<Range> loader_ranges(const Elf& executable, const Elf& loader_link, uint32_t load_address) {
  const size_t header_offset = loader_link.symbol("payload_start") - LOADER_LINK_BASE;
  if (header_offset + stream_header::length > executable.segment.filesz) {
    throw std::runtime_error("the executable holds no whole stream header");
  }
  const stream_header header = stream_header::read(executable.file, executable.segment.offset + header_offset);

  uint32_t own_end = loader_link.symbol("loader_stack_top");
  // Only a byte below the limit is split into lc and lp, which set the number of workspace cells.
  if (header.properties < lzma_properties::byte_limit) {
    const lzma_properties p = lzma_properties::from_byte(header.properties);
    own_end += sizeof(lzma_prob) * lzma_workspace_cells(p.lc, p.lp);
  }
  // loader_state marks the end of what is copied, so its distance from the link base is the copy's
  // length.
  const uint32_t copy_size = loader_link.symbol("loader_state") - LOADER_LINK_BASE;
  std::vector<Range> ranges = {{LOADER_LINK_BASE, own_end}, {load_address, load_address + copy_size}};

  const auto kernel_size = static_cast<uint32_t>(header.size);
  if (kernel_size <= KERNEL_SIZE_LIMIT) ranges.push_back({KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS + kernel_size});
  return ranges;
}

}  // namespace board
