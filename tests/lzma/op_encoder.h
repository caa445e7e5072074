// Test-only LZMA encoder: codes an explicit list of operations with the same
// adaptive model the decoder reads, so tests can build streams that no stock
// encoder writes (bad distances, early end markers, lc up to 8, ...).
// It also keeps the bytes a decoder should produce from them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class op_encoder {
 public:
  op_encoder(uint32_t lc, uint32_t lp, uint32_t pb);

  void literal(uint8_t byte);
  void literals(const char* text);
  // New match; distance is 1-based (1 repeats the byte written last).
  void match(uint32_t distance, uint32_t length);
  // Long repeat of rep_dist0 .. rep_dist3 (which = 0..3).
  void rep(int which, uint32_t length);
  void short_rep();
  void end_marker(uint32_t length = 2);

  // Flushes the range coder and gives the range-coded data (the first byte is 0).
  std::vector<uint8_t> finish();

  // rc_range as a decoder leaves it after the last bit coded so far.
  uint32_t range() const { return last_range_; }
  // Input bytes a decoder needs to get through rc_finish after the
  // operations so far (the stream from finish() is exactly this long).
  size_t needed() const { return 5 + shifts_; }
  // After each operation: the input bytes a decoder needs to decode it, and
  // the output size after it.
  struct mark {
    size_t need, out;
  };
  const std::vector<mark>& marks() const { return marks_; }
  // What a decoder writes for the operations so far (copies that reach
  // before the first byte add nothing).
  const std::vector<uint8_t>& output() const { return out_; }

 private:
  using prob = uint32_t;
  struct length_coder {
    prob first_flag = 1024, second_flag = 1024;
    prob short_probs[16][8], middle_probs[16][8], long_probs[256];
    length_coder();
  };

  void encode_bit(prob& cell, uint32_t bit);
  void encode_direct_bits(uint32_t value, uint32_t n);
  void encode_tree(prob* tree, uint32_t n, uint32_t value);
  void encode_reverse_tree(prob* tree, uint32_t n, uint32_t value);
  void encode_length(length_coder& coder, uint32_t len_code, uint32_t pos_state);
  void encode_match(uint32_t distance0, uint32_t length);  // 0-based distance
  void copy(uint32_t length);
  void normalize();
  void shift_low();
  void end_op() { marks_.push_back({need_, out_.size()}); }
  uint32_t pos_state() const { return static_cast<uint32_t>(out_.size()) & pb_mask_; }

  const uint32_t lc_, lp_mask_, pb_mask_;
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF, last_range_ = 0xFFFFFFFF;
  size_t shifts_ = 0, need_ = 5;
  std::vector<mark> marks_;
  uint8_t cache_ = 0;
  uint64_t cache_size_ = 1;
  std::vector<uint8_t> bytes_;

  uint32_t state_ = 0;
  uint32_t rep_[4] = {1, 1, 1, 1};
  std::vector<uint8_t> out_;

  prob match_flag_probs_[12][16], rep_flag_probs_[12], rep0_select_probs_[12], rep1_select_probs_[12],
      rep2_select_probs_[12], short_rep_probs_[12][16], dist_slot_probs_[4][64], dist_mid_probs_[114],
      dist_align_probs_[16];
  length_coder match_len_probs_, rep_len_probs_;
  std::vector<prob> literal_probs_;
};
