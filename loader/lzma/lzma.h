// LZMA stream decoder: decodes the range-coded data of an LZMA-alone stream
// straight into memory, using the output as its own dictionary. Plain C++
// with no platform code; builds and runs on any host.
#pragma once
#include <cstdint>

// Probability cell: chance, in units of 1/2048, that the next bit is 0.
using lzma_prob = uint32_t;

enum lzma_result : uint32_t { lzma_success = 0, lzma_data_error = 1 };

extern "C" {
// Cells the workspace needs for lc literal context bits and lp position bits.
uint32_t lzma_workspace_cells(uint32_t lc, uint32_t lp);

// Sets every cell of the workspace to one half (1024), first to last.
void lzma_workspace_init(lzma_prob* workspace, uint32_t lc, uint32_t lp);

// Decodes from [rc_in_ptr, rc_in_end) into out_base until out_size bytes are
// written or an end marker comes. Requires lc <= 8, lp <= 4, pb <= 4 and a
// workspace of lzma_workspace_cells(lc, lp) cells.
lzma_result lzma_decode_into(const uint8_t* rc_in_ptr, const uint8_t* rc_in_end, uint32_t lc, uint32_t lp,
                             uint32_t pb, uint32_t out_size, uint8_t* out_base, lzma_prob* lzma_workspace);

#if defined(LZMA_COUNT_BITS)
// Range-coded bits decoded so far (normalisation tests), for measurements.
extern uint64_t lzma_bit_count;
#endif
}
