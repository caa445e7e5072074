// LZMA stream decoder: decodes the range-coded data of an LZMA-alone stream
// straight into memory, using the output as its own dictionary. Plain C++
// with no platform code; builds and runs on any host.
#pragma once
#include <cstdint>

#include "loader/lzma/workspace.h"

enum lzma_result : uint32_t { lzma_success = 0, lzma_data_error = 1 };

// Decodes from [rc_in_ptr, rc_in_end) into out_base until out_size bytes are
// written or an end marker comes. Requires lc <= 8, lp <= 4, pb <= 4 and a
// workspace of lzma_workspace_cells(lc, lp) cells. After a data error the
// bytes decoded so far stay.
extern "C" lzma_result lzma_decode_into(const uint8_t* rc_in_ptr, const uint8_t* rc_in_end, uint32_t lc, uint32_t lp,
                                        uint32_t pb, uint32_t out_size, uint8_t* out_base, lzma_prob* lzma_workspace);
