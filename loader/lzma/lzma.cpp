// The decoding loop: literals, new matches and repeats of the four last
// distances, on the bit layer of range_decoder.h. Every routine is expanded in
// lzma_decode_into, so the decoder's variables are locals of that one call.
#include "loader/lzma/lzma.h"

#include "loader/lzma/range_decoder.h"

namespace {

struct decoder {
  range_decoder rc;
  lzma_prob* workspace;
  uint8_t* out_base;
  uint32_t out_size;
  uint32_t lc, pb_mask, lp_mask, literal_shift;

  uint32_t lzma_state = 0;  // what the last operations were
  // The four last distances, newest first; 1 is the byte written last.
  uint32_t rep_dist0 = 1, rep_dist1 = 1, rep_dist2 = 1, rep_dist3 = 1;
  uint32_t out_pos = 0;
  uint8_t prev_byte = 0;
};

// How an operation ends.
enum class outcome { go_on, end_marker, data_error };

constexpr uint32_t min_match_length = 2;
constexpr uint32_t end_marker_distance = 0xffffffff;

// States 0 to 6 follow a literal, 7 to 11 a match or repeat.
[[gnu::always_inline]] inline bool after_literal(const decoder& d) { return d.lzma_state < 7; }

[[gnu::always_inline]] inline void put_byte(decoder& d, uint8_t byte) {
  d.out_base[d.out_pos] = byte;
  d.prev_byte = byte;
  ++d.out_pos;
}

// Needs no test once out_pos is 1 or more: rep_dist0 is then its first value
// or a distance that copy_match has accepted.
[[gnu::always_inline]] inline uint8_t byte_at_rep_dist0(const decoder& d) {
  return d.out_base[d.out_pos - d.rep_dist0];
}

[[gnu::always_inline]] inline outcome decode_plain_literal(decoder& d, lzma_prob* coder) {
  // Most bits of a kernel are decoded here, so only this walk gets a stride.
  const rc_result byte = rc_decode_tree(d.rc, coder, 8, /*stride=*/4);
  if (!byte.ok) return outcome::data_error;
  put_byte(d, byte.value);
  // A run of literals soon reaches state 0 and then skips the arithmetic.
  if (d.lzma_state != 0) d.lzma_state = d.lzma_state < 4 ? 0 : d.lzma_state - 3;
  return outcome::go_on;
}

// While the literal's bits agree with match_byte's, the match bit chooses the
// tree; from the first difference on, the plain tree goes on.
[[gnu::always_inline]] inline outcome decode_matched_literal(decoder& d, lzma_prob* coder) {
  lzma_prob* const match0_tree = coder + 256;
  lzma_prob* const match1_tree = coder + 512;
  tree_position m;
  uint32_t match_byte = byte_at_rep_dist0(d);  // moves up, so that its next bit is bit 7
  do {
    const uint32_t match_bit = (match_byte >> 7) & 1;
    match_byte <<= 1;
    const rc_result bit = rc_descend(d.rc, match_bit ? match1_tree : match0_tree, m);
    if (!bit.ok) return outcome::data_error;
    if (bit.value != match_bit) break;
  } while (!is_leaf(m, 8));
  while (!is_leaf(m, 8)) {
    if (!rc_descend(d.rc, coder, m).ok) return outcome::data_error;
  }
  put_byte(d, leaf_value(m, 8));
  d.lzma_state -= d.lzma_state < 10 ? 3 : 6;
  return outcome::go_on;
}

[[gnu::always_inline]] inline outcome decode_literal(decoder& d) {
  // The low lp bits of out_pos above the top lc bits of prev_byte.
  const uint32_t literal_coder = ((d.out_pos & d.lp_mask) << d.lc) + (d.prev_byte >> d.literal_shift);
  lzma_prob* const coder = d.workspace + literal_probs + literal_coder_cells * literal_coder;
  if (__builtin_expect(after_literal(d), true)) return decode_plain_literal(d, coder);
  return decode_matched_literal(d, coder);
}

// len_code: 0 to 7, 8 to 15 or 16 to 271, each range from trees of its own.
[[gnu::always_inline]] inline rc_result decode_length(range_decoder& rc, lzma_prob* coder, uint32_t pos_state) {
  lzma_prob* tree = coder + len_short_probs + 8 * pos_state;
  uint32_t tree_bits = 3;
  uint32_t first_code = 0;
  const rc_result beyond_short = rc_decode_bit(rc, coder[len_first_flag]);
  if (!beyond_short.ok) return rc_out_of_input;
  if (beyond_short.value) {
    const rc_result beyond_middle = rc_decode_bit(rc, coder[len_second_flag]);
    if (!beyond_middle.ok) return rc_out_of_input;
    if (beyond_middle.value) {
      tree = coder + len_long_probs;
      tree_bits = 8;
      first_code = 16;
    } else {
      tree = coder + len_middle_probs + 8 * pos_state;
      first_code = 8;
    }
  }
  const rc_result offset = rc_decode_tree(rc, tree, tree_bits);
  return {offset.ok, first_code + offset.value};
}

// The 0-based distance of a new match. From slot 4 on, the slot gives its two
// top bits and the number of bits below them.
[[gnu::always_inline]] inline rc_result decode_distance(decoder& d, uint32_t len_code) {
  lzma_prob* const slot_tree = d.workspace + dist_slot_probs + 64 * (len_code < 3 ? len_code : 3);
  const rc_result slot = rc_decode_tree(d.rc, slot_tree, 6);
  if (!slot.ok) return rc_out_of_input;
  const uint32_t dist_slot = slot.value;
  if (dist_slot < 4) return {true, dist_slot};

  const uint32_t top_bits = 2 + (dist_slot & 1);
  const uint32_t n = (dist_slot >> 1) - 1;
  // The lowest bits come from a reverse tree: the slot's own, or the shared one.
  uint32_t base, tree_bits;
  lzma_prob* tree;
  if (dist_slot < 14) {
    base = top_bits << n;
    tree = d.workspace + (dist_mid_probs + base - dist_slot - 1);
    tree_bits = n;
  } else {
    const rc_result high = rc_decode_direct_bits(d.rc, top_bits, n - 4);
    if (!high.ok) return rc_out_of_input;
    base = high.value << 4;
    tree = d.workspace + dist_align_probs;
    tree_bits = 4;
  }
  const rc_result low = rc_decode_reverse_tree(d.rc, tree, tree_bits);
  return {low.ok, base + low.value};
}

// Puts a new distance in front of the last ones.
[[gnu::always_inline]] inline outcome decode_new_match(decoder& d, uint32_t len_code) {
  const rc_result distance = decode_distance(d, len_code);
  if (!distance.ok) return outcome::data_error;
  if (distance.value == end_marker_distance) return outcome::end_marker;

  d.rep_dist3 = d.rep_dist2;
  d.rep_dist2 = d.rep_dist1;
  d.rep_dist1 = d.rep_dist0;
  d.rep_dist0 = distance.value + 1;
  d.lzma_state = after_literal(d) ? 7 : 10;
  return outcome::go_on;
}

// Moves the distance to be repeated to the front. The value is 1 for a long
// repeat, which has a length, and 0 for a one-byte repeat.
[[gnu::always_inline]] inline rc_result decode_repeat(decoder& d, uint32_t pos_state) {
  const rc_result beyond_rep0 = rc_decode_bit(d.rc, d.workspace[rep0_select_probs + d.lzma_state]);
  if (!beyond_rep0.ok) return rc_out_of_input;
  if (!beyond_rep0.value) return rc_decode_bit(d.rc, d.workspace[short_rep_probs + 16 * d.lzma_state + pos_state]);

  uint32_t chosen = d.rep_dist1;
  const rc_result beyond_rep1 = rc_decode_bit(d.rc, d.workspace[rep1_select_probs + d.lzma_state]);
  if (!beyond_rep1.ok) return rc_out_of_input;
  if (beyond_rep1.value) {
    chosen = d.rep_dist2;
    const rc_result beyond_rep2 = rc_decode_bit(d.rc, d.workspace[rep2_select_probs + d.lzma_state]);
    if (!beyond_rep2.ok) return rc_out_of_input;
    if (beyond_rep2.value) {
      chosen = d.rep_dist3;
      d.rep_dist3 = d.rep_dist2;
    }
    d.rep_dist2 = d.rep_dist1;
  }
  d.rep_dist1 = d.rep_dist0;
  d.rep_dist0 = chosen;
  return {true, 1};
}

[[gnu::always_inline]] inline outcome repeat_one_byte(decoder& d) {
  if (d.out_pos == 0) return outcome::data_error;
  d.lzma_state = after_literal(d) ? 9 : 11;
  put_byte(d, byte_at_rep_dist0(d));
  return outcome::go_on;
}

// Byte by byte, so that a distance shorter than the length repeats the
// pattern. What would pass out_size is dropped.
[[gnu::always_inline]] inline outcome copy_match(decoder& d, uint32_t len_code) {
  if (d.rep_dist0 > d.out_pos) return outcome::data_error;
  const uint32_t length = len_code + min_match_length;
  const uint32_t room = d.out_size - d.out_pos;
  const uint32_t count = length < room ? length : room;
  uint8_t* to = d.out_base + d.out_pos;
  const uint8_t* from = to - d.rep_dist0;
  d.out_pos += count;
#pragma GCC unroll 2
  do {
    d.prev_byte = *from++;
    *to++ = d.prev_byte;
  } while (to != d.out_base + d.out_pos);
  return outcome::go_on;
}

// New matches and long repeats go one way, so that the code holds
// decode_length and copy_match only once.
[[gnu::always_inline]] inline outcome decode_match_or_repeat(decoder& d, uint32_t pos_state) {
  const rc_result is_repeat = rc_decode_bit(d.rc, d.workspace[rep_flag_probs + d.lzma_state]);
  if (!is_repeat.ok) return outcome::data_error;
  if (is_repeat.value) {
    const rc_result is_long = decode_repeat(d, pos_state);
    if (!is_long.ok) return outcome::data_error;
    if (!is_long.value) return repeat_one_byte(d);
    d.lzma_state = after_literal(d) ? 8 : 11;
  }

  lzma_prob* const len_coder = d.workspace + (is_repeat.value ? rep_len_probs : match_len_probs);
  const rc_result len_code = decode_length(d.rc, len_coder, pos_state);
  if (!len_code.ok) return outcome::data_error;

  if (!is_repeat.value) {
    const outcome result = decode_new_match(d, len_code.value);
    if (result != outcome::go_on) return result;
  }
  return copy_match(d, len_code.value);
}

[[gnu::always_inline]] inline outcome decode_operation(decoder& d) {
  const uint32_t pos_state = d.out_pos & d.pb_mask;
  const rc_result is_match = rc_decode_bit(d.rc, d.workspace[match_flag_probs + 16 * d.lzma_state + pos_state]);
  if (!is_match.ok) return outcome::data_error;
  if (__builtin_expect(!is_match.value, true)) return decode_literal(d);
  return decode_match_or_repeat(d, pos_state);
}

}  // namespace

lzma_result lzma_decode_into(const uint8_t* rc_in_ptr, const uint8_t* rc_in_end, uint32_t lc, uint32_t lp, uint32_t pb,
                             uint32_t out_size, uint8_t* out_base, lzma_prob* lzma_workspace) {
  decoder d;
  d.rc.rc_in_ptr = rc_in_ptr;
  d.rc.rc_in_end = rc_in_end;
  d.workspace = lzma_workspace;
  d.out_base = out_base;
  d.out_size = out_size;
  d.lc = lc;
  d.pb_mask = (1u << pb) - 1;
  d.lp_mask = (1u << lp) - 1;
  d.literal_shift = 8 - lc;

  lzma_workspace_init(lzma_workspace, lc, lp);
  if (!rc_init(d.rc)) return lzma_data_error;
  while (d.out_pos < out_size) {
    const outcome result = decode_operation(d);
    if (result == outcome::data_error) return lzma_data_error;
    if (result == outcome::end_marker) break;
  }
  return rc_finish(d.rc) ? lzma_success : lzma_data_error;
}
