// Streams of explicit operations and what they decode to. The host's build of
// the decoder and the machine code that ships are held to the same table.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "host/stream_header.h"
#include "loader/lzma/lzma.h"
#include "tests/lzma/op_encoder.h"

// A random but valid mix of every operation: literals that often equal the
// byte at rep_dist0, matches over every distance range, repeats of all four
// distances, one-byte repeats, lengths from every length range.
void random_ops(op_encoder& e, uint32_t seed, size_t count);

// Cells at the limits of lc, lp and pb, up to a workspace of 3,147,574 cells.
constexpr lzma_properties corner_props[] = {{8, 4, 4}, {8, 0, 0}, {0, 4, 0}, {5, 4, 2},
                                            {4, 4, 4}, {8, 2, 1}, {0, 0, 0}, {1, 2, 2}};

struct crafted_stream {
  bytes data;  // range-coded
  uint32_t out_size;
  bytes written;  // what a decoder writes
};

struct op_case {
  const char* name;
  std::function<void(op_encoder&)> ops;
  lzma_result result;
  int64_t out_size;      // -1: the operations' output size
  const char* expected;  // nullptr: the operations' output (cut at out_size)
  size_t cut = 0;        // bytes missing from the data's end

  crafted_stream encode(lzma_properties p) const;
};

std::vector<op_case> op_cases();
