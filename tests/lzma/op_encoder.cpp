/*
 * Turns literals, matches and repeats into range-coded LZMA bits while building the plain output
 * they stand for. An operation picks its probability cells from state_ and the output position,
 * codes its bits through encode_bit or encode_direct_bits, then updates the state and records a
 * mark. The bits narrow low_ and range_, and normalize moves settled bytes through shift_low into
 * bytes_. Cells adapt with each bit coded through them, so the order of calls shapes the stream,
 * and finish comes last, once.
 */
#include "tests/lzma/op_encoder.h"

#include <algorithm>
#include <cstring>

namespace {
template <typename T, size_t n>
void fill_half(T (&cells)[n]) {
  std::fill_n(&cells[0], n, 1024u);
}
// Both templates match a two-dimensional table; overload resolution picks this more specialised
// one, which fills the rows as one run.
template <typename T, size_t n, size_t m>
void fill_half(T (&cells)[n][m]) {
  std::fill_n(&cells[0][0], n * m, 1024u);
}
}  // namespace

op_encoder::length_coder::length_coder() {
  fill_half(short_probs);
  fill_half(middle_probs);
  fill_half(long_probs);
}

op_encoder::op_encoder(uint32_t lc, uint32_t lp, uint32_t pb)
    : lc_(lc), lp_mask_((1u << lp) - 1), pb_mask_((1u << pb) - 1), literal_probs_(768u << (lc + lp), 1024) {
  fill_half(match_flag_probs_);
  fill_half(rep_flag_probs_);
  fill_half(rep0_select_probs_);
  fill_half(rep1_select_probs_);
  fill_half(rep2_select_probs_);
  fill_half(short_rep_probs_);
  fill_half(dist_slot_probs_);
  fill_half(dist_mid_probs_);
  fill_half(dist_align_probs_);
}

// low_ holds 33 bits: bit 32 is a carry into the bytes not yet written. The
// byte in cache_ and the cache_size_ - 1 bytes 0xFF after it wait until it
// is known whether a carry reaches them.
void op_encoder::shift_low() {
  // Below 0xFF000000 no later carry can pass the top byte, and from 2^32 on the carry is known; in
  // between, the 0xFF is only counted. With cache_ 0x12, cache_size_ 3 and a carry, the bytes
  // written are 0x13, 0x00, 0x00.
  if (low_ < 0xFF000000u || low_ >= (uint64_t{1} << 32)) {
    const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
    uint8_t pending = cache_;
    do {
      bytes_.push_back(static_cast<uint8_t>(pending + carry));
      pending = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = static_cast<uint8_t>(low_ >> 24);
  }
  cache_size_++;
  low_ = (low_ & 0x00FFFFFF) << 8;
}

// A decoder normalises before each bit where this side normalises after the
// bit before, so the bytes it needs for this bit are those flushed so far.
void op_encoder::encode_bit(prob& cell, uint32_t bit) {
  need_ = needed();
  // cell is the chance of a 0 bit out of 2048. A 0 moves 1024 to 1056, a 1 moves it to 992; the
  // shifts stop at 2017 and 31, so neither part of the range becomes empty.
  const uint32_t bound = (range_ >> 11) * cell;
  if (bit == 0) {
    range_ = bound;
    cell += (2048 - cell) >> 5;
  } else {
    low_ += bound;
    range_ -= bound;
    cell -= cell >> 5;
  }
  normalize();
}

void op_encoder::normalize() {
  last_range_ = range_;
  while (range_ < (1u << 24)) {
    range_ <<= 8;
    shift_low();
    shifts_++;
  }
}

void op_encoder::encode_direct_bits(uint32_t value, uint32_t n) {
  while (n-- > 0) {
    need_ = needed();
    range_ >>= 1;
    if ((value >> n) & 1) low_ += range_;
    normalize();
  }
}

// The leading 1 in m gives each prefix of bits its own cell. With n = 3, value 5 (binary 101) uses
// cells 1, 3 and 6.
void op_encoder::encode_tree(prob* tree, uint32_t n, uint32_t value) {
  uint32_t m = 1;
  while (n-- > 0) {
    const uint32_t bit = (value >> n) & 1;
    encode_bit(tree[m], bit);
    m = (m << 1) + bit;
  }
}

void op_encoder::encode_reverse_tree(prob* tree, uint32_t n, uint32_t value) {
  uint32_t m = 1;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t bit = (value >> i) & 1;
    encode_bit(tree[m], bit);
    m = (m << 1) + bit;
  }
}

// len_code is the length minus 2, so length 10 gives 8, the first middle code, and 273 is the
// longest that fits.
void op_encoder::encode_length(length_coder& coder, uint32_t len_code, uint32_t pos) {
  if (len_code < 8) {
    encode_bit(coder.first_flag, 0);
    encode_tree(coder.short_probs[pos], 3, len_code);
  } else if (len_code < 16) {
    encode_bit(coder.first_flag, 1);
    encode_bit(coder.second_flag, 0);
    encode_tree(coder.middle_probs[pos], 3, len_code - 8);
  } else {
    encode_bit(coder.first_flag, 1);
    encode_bit(coder.second_flag, 1);
    encode_tree(coder.long_probs, 8, len_code - 16);
  }
}

void op_encoder::copy(uint32_t length) {
  const uint32_t distance = rep_[0];
  if (distance > out_.size()) return;
  // Going byte by byte lets a copy read its own output: "ab" with distance 2 and length 5 appends
  // "ababa".
  for (uint32_t i = 0; i < length; i++) out_.push_back(out_[out_.size() - distance]);
}

void op_encoder::literal(uint8_t byte) {
  const uint32_t pos = pos_state();
  encode_bit(match_flag_probs_[state_][pos], 0);
  const uint32_t prev = out_.empty() ? 0 : out_.back();
  // The low lp bits of the position sit above the top lc bits of the previous byte. With lc 3 and
  // lp 0, previous byte 0x61 selects coder 3, whose cells start at 2304.
  const uint32_t coder_number = ((static_cast<uint32_t>(out_.size()) & lp_mask_) << lc_) + (prev >> (8 - lc_));
  prob* coder = &literal_probs_[768 * coder_number];
  if (state_ < 7) {
    encode_tree(coder, 8, byte);
  } else {
    const uint32_t match_byte = rep_[0] <= out_.size() ? out_[out_.size() - rep_[0]] : 0;
    bool matched = true;
    uint32_t m = 1;
    for (int i = 7; i >= 0; i--) {
      const uint32_t bit = (byte >> i) & 1;
      const uint32_t match_bit = (match_byte >> i) & 1;
      // After a match or repeat, the byte at rep_[0] predicts this one. Its bits choose between
      // two extra trees until the first difference; from there the plain tree is used.
      encode_bit(matched ? coder[0x100 + (match_bit << 8) + m] : coder[m], bit);
      matched = matched && bit == match_bit;
      m = (m << 1) + bit;
    }
  }
  out_.push_back(byte);
  state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
  end_op();
}

void op_encoder::literals(const char* text) {
  for (size_t i = 0; i < strlen(text); i++) literal(static_cast<uint8_t>(text[i]));
}

void op_encoder::encode_match(uint32_t distance0, uint32_t length) {
  const uint32_t pos = pos_state();
  encode_bit(match_flag_probs_[state_][pos], 1);
  encode_bit(rep_flag_probs_[state_], 0);
  const uint32_t len_code = length - 2;
  encode_length(match_len_probs_, len_code, pos);

  uint32_t slot = distance0;
  if (distance0 >= 4) {
    uint32_t top = 31;
    while (!((distance0 >> top) & 1)) top--;
    // The slot holds the top bit's position and the bit below it. For distance0 100, top is 6 and
    // the slot 13; further down n is 5, base 96 and low 4.
    slot = 2 * top + ((distance0 >> (top - 1)) & 1);
  }
  encode_tree(dist_slot_probs_[std::min<uint32_t>(len_code, 3)], 6, slot);
  if (slot >= 4) {
    const uint32_t n = (slot >> 1) - 1;
    const uint32_t base = (2 | (slot & 1)) << n;
    const uint32_t low = distance0 - base;
    if (slot < 14) {
      encode_reverse_tree(dist_mid_probs_ + base - slot - 1, n, low);
    } else {
      encode_direct_bits(low >> 4, n - 4);
      encode_reverse_tree(dist_align_probs_, 4, low & 15);
    }
  }
  rep_[3] = rep_[2];
  rep_[2] = rep_[1];
  rep_[1] = rep_[0];
  rep_[0] = distance0 + 1;
  state_ = state_ < 7 ? 7 : 10;
}

void op_encoder::match(uint32_t distance, uint32_t length) {
  encode_match(distance - 1, length);
  // Copying waits until the bits are coded, since the position state depends on the output size
  // before the match.
  copy(length);
  end_op();
}

void op_encoder::end_marker(uint32_t length) {
  // This distance gets slot 63 and has all its lower bits set; nothing is copied, so the mark
  // repeats the previous output size.
  encode_match(0xFFFFFFFF, length);
  end_op();
}

void op_encoder::rep(int which, uint32_t length) {
  const uint32_t pos = pos_state();
  encode_bit(match_flag_probs_[state_][pos], 1);
  encode_bit(rep_flag_probs_[state_], 1);
  if (which == 0) {
    encode_bit(rep0_select_probs_[state_], 0);
    encode_bit(short_rep_probs_[state_][pos], 1);
  } else {
    encode_bit(rep0_select_probs_[state_], 1);
    encode_bit(rep1_select_probs_[state_], which == 1 ? 0 : 1);
    if (which > 1) encode_bit(rep2_select_probs_[state_], which == 2 ? 0 : 1);
    const uint32_t chosen = rep_[which];
    // Only the entries ahead of the chosen one move back: with which = 2, distances a, b, c, d
    // become c, a, b, d.
    for (int i = which; i > 0; i--) rep_[i] = rep_[i - 1];
    rep_[0] = chosen;
  }
  encode_length(rep_len_probs_, length - 2, pos);
  state_ = state_ < 7 ? 8 : 11;
  copy(length);
  end_op();
}

void op_encoder::short_rep() {
  const uint32_t pos = pos_state();
  encode_bit(match_flag_probs_[state_][pos], 1);
  encode_bit(rep_flag_probs_[state_], 1);
  encode_bit(rep0_select_probs_[state_], 0);
  encode_bit(short_rep_probs_[state_][pos], 0);
  state_ = state_ < 7 ? 9 : 11;
  copy(1);
  end_op();
}

std::vector<uint8_t> op_encoder::finish() {
  // Four shifts move the bytes of low_ out, and the fifth writes the last cached byte with any
  // 0xFF bytes still waiting.
  for (int i = 0; i < 5; i++) shift_low();
  return bytes_;
}
