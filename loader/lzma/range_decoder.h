// The decoder's bit layer: an adaptive binary range decoder. Every operation
// is expanded in its caller, so the four variables stay in registers and a bit
// costs no call. The only failure is the input running out; an operation that
// meets it reads and writes nothing more.
#pragma once
#include <cstdint>

#include "loader/lzma/workspace.h"

struct range_decoder {
  uint32_t rc_range;         // width of the coding interval
  uint32_t rc_code;          // place of the coded value within it
  const uint8_t* rc_in_ptr;  // next input byte
  const uint8_t* rc_in_end;
};

// A decoded value, unless the input ran out.
struct [[nodiscard]] rc_result {
  bool ok;
  uint32_t value;
};
constexpr rc_result rc_out_of_input = {false, 0};

constexpr uint32_t rc_range_min = 1u << 24;  // a narrower range takes another input byte
constexpr uint32_t rc_adapt_shift = 5;       // a bit moves its cell 1/32 of the way

[[nodiscard, gnu::always_inline]] inline bool rc_shift_in_byte(range_decoder& rc) {
  // Marked as never taken, or the compiler expects every loop to end here soon.
  if (__builtin_expect_with_probability(rc.rc_in_ptr == rc.rc_in_end, true, 0.0)) return false;
  rc.rc_code = (rc.rc_code << 8) | *rc.rc_in_ptr++;
  return true;
}

// The first of the five bytes is shifted out of rc_code again.
[[nodiscard, gnu::always_inline]] inline bool rc_init(range_decoder& rc) {
  rc.rc_code = 0;
  for (int i = 0; i < 5; ++i) {
    if (!rc_shift_in_byte(rc)) return false;
  }
  rc.rc_range = 0xffffffff;
  return true;
}

// One byte is always enough: no bit leaves rc_range below 2^17.
[[nodiscard, gnu::always_inline]] inline bool rc_normalize(range_decoder& rc) {
  if (__builtin_expect(rc.rc_range < rc_range_min, false)) {
    if (!rc_shift_in_byte(rc)) return false;
    rc.rc_range <<= 8;
  }
  return true;
}

// Decodes one bit with the cell and adapts the cell towards it.
[[gnu::always_inline]] inline rc_result rc_decode_bit(range_decoder& rc, lzma_prob& cell) {
  if (!rc_normalize(rc)) return rc_out_of_input;
  const lzma_prob p = cell;
  const uint32_t bound = (rc.rc_range >> prob_bits) * p;
  if (rc.rc_code < bound) {
    rc.rc_range = bound;
    cell = p + ((prob_one - p) >> rc_adapt_shift);
    return {true, 0};
  }
  rc.rc_range -= bound;
  rc.rc_code -= bound;
  cell = p - (p >> rc_adapt_shift);
  return {true, 1};
}

// A position in a bit tree: 1 is the root, and a bit leads from m to 2m + bit.
// It is held as its cell's byte offset, which saves a shift for every bit.
struct tree_position {
  uint32_t offset = sizeof(lzma_prob);
};

// The leaves of a tree of n bits are the positions from 2^n on.
[[gnu::always_inline]] inline bool is_leaf(tree_position m, uint32_t n) { return m.offset >= sizeof(lzma_prob) << n; }

[[gnu::always_inline]] inline uint32_t leaf_value(tree_position m, uint32_t n) {
  return (m.offset - (sizeof(lzma_prob) << n)) / sizeof(lzma_prob);
}

// Decodes the bit at position m and moves m down by it.
[[gnu::always_inline]] inline rc_result rc_descend(range_decoder& rc, lzma_prob* tree, tree_position& m) {
  lzma_prob& cell = *reinterpret_cast<lzma_prob*>(reinterpret_cast<char*>(tree) + m.offset);
  m.offset *= 2;
  const rc_result bit = rc_decode_bit(rc, cell);
  if (bit.value) m.offset += sizeof(lzma_prob);
  return {bit.ok, bit.value};  // by member: copied whole, the pair compiles to more code
}

// n bits, most significant first. A stride above 1 buys speed with code: that
// many bits are decoded in a row between tests for the leaf, so it must divide n.
[[gnu::always_inline]] inline rc_result rc_decode_tree(range_decoder& rc, lzma_prob* tree, uint32_t n,
                                                       uint32_t stride = 1) {
  tree_position m;
  do {
#pragma GCC unroll 8
    for (uint32_t i = 0; i < stride; ++i) {
      if (!rc_descend(rc, tree, m).ok) return rc_out_of_input;
    }
  } while (!is_leaf(m, n));
  return {true, leaf_value(m, n)};
}

// n bits, least significant first.
[[gnu::always_inline]] inline rc_result rc_decode_reverse_tree(range_decoder& rc, lzma_prob* tree, uint32_t n) {
  tree_position m;
  uint32_t value = 0;
  for (uint32_t weight = 1; weight != 1u << n; weight <<= 1) {
    const rc_result bit = rc_descend(rc, tree, m);
    if (!bit.ok) return rc_out_of_input;
    if (bit.value) value |= weight;
  }
  return {true, value};
}

// Shifts n bits (one or more) of probability one half in below acc.
[[gnu::always_inline]] inline rc_result rc_decode_direct_bits(range_decoder& rc, uint32_t acc, uint32_t n) {
  do {
    if (!rc_normalize(rc)) return rc_out_of_input;
    rc.rc_range >>= 1;
    acc <<= 1;
    if (rc.rc_code >= rc.rc_range) {
      rc.rc_code -= rc.rc_range;
      acc |= 1;
    }
  } while (--n != 0);
  return {true, acc};
}

// The input test of one more rc_normalize, without the read.
[[nodiscard, gnu::always_inline]] inline bool rc_finish(const range_decoder& rc) {
  return rc.rc_range >= rc_range_min || rc.rc_in_ptr != rc.rc_in_end;
}
