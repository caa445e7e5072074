/*
 * Makes the LZMA test streams, each from a list of explicit operations given to an op_encoder.
 * op_cases holds the table of edge cases; op_case::encode runs one row's operations for the given
 * properties and returns the coded bytes, the size to ask of the decoder and the bytes it must
 * write. The encoder is finished before its data is shortened, so a cut removes bytes from a
 * complete stream. random_ops serves the tests that want long mixed streams and keeps each
 * distance within the output so far.
 */
#include "tests/lzma/crafted_streams.h"

#include <algorithm>
#include <random>

namespace {

// n literal bytes 'x', via one literal and matches of distance 1.
void fill_x(op_encoder& e, uint32_t n) {
  // n must be at least 1, since n - 1 would wrap at 0. For n = 2 the short repeat directly follows
  // this literal, which gives an 'x' only while the newest distance is 1, as it is at a stream's
  // start.
  e.literal('x');
  for (uint32_t left = n - 1; left > 0;) {
    // A match is 2 to 273 bytes long, so a remainder of 1 needs the one-byte repeat: n = 275 gives
    // the literal, a match of 273 and one short_rep.
    const uint32_t len = left == 1 ? 1 : std::min<uint32_t>(left, 273);
    if (len == 1)
      e.short_rep();
    else
      e.match(1, len);
    left -= len;
  }
}

void literals_until_range_is_narrow(op_encoder& e) {
  // Below 2^24 the decoder must take in one more byte before it can finish. Cutting that byte
  // gives the data error although the whole output is written.
  for (uint32_t i = 0; e.range() >= (1u << 24); i++) e.literal(static_cast<uint8_t>(i * 37));
}

// More than any row's operations write, so the decoder meets the bad operation or the end of the
// data before it reaches out_size.
constexpr int64_t big = 1 << 20;

}  // namespace

void random_ops(op_encoder& e, uint32_t seed, size_t count) {
  std::mt19937 rng(seed);
  const uint32_t lengths[] = {2, 3, 9, 10, 17, 18, 100, 273};
  // Half of the lengths come from the list, which holds both sides of the steps 9 to 10 and 17 to
  // 18 between the coder's length ranges; the rest spread over 2 to 273.
  auto length = [&] { return rng() % 2 ? lengths[rng() % 8] : 2 + rng() % 272; };
  // The first literal makes size at least 1: matches and repeats need a byte to copy, and the
  // modulo below must not be by 0.
  e.literal(static_cast<uint8_t>(rng()));
  for (size_t i = 0; i < count; i++) {
    const uint32_t size = static_cast<uint32_t>(e.output().size());
    switch (rng() % 8) {
      case 0:
      case 1: e.literal(static_cast<uint8_t>(rng() % 3 ? "abcd"[rng() % 4] : rng())); break;
      case 2: {
        // The distance runs from 1 to the smaller of size and the chosen reach: with 50 bytes
        // written, a reach of 128 still gives 1 to 50.
        const uint32_t reach[] = {4, 128, size};
        e.match(1 + rng() % std::min(size, reach[rng() % 3]), length());
        break;
      }
      case 3:
        // The factor (size > 2) drops the random part for the first two bytes, where it could
        // bring the distance down to 0.
        e.match(size - rng() % 3 * (size > 2), length());  // reaching back to the first byte
        break;
      case 4:
      // Any of the four is valid here: they start at 1 or come from earlier matches, and the
      // output only grows.
      case 5: e.rep(static_cast<int>(rng() % 4), length()); break;
      default: e.short_rep();
    }
  }
}

crafted_stream op_case::encode(lzma_properties p) const {
  op_encoder e(p.lc, p.lp, p.pb);
  ops(e);
  // A null expected takes the encoder's own output, whereas "" demands that nothing is written.
  crafted_stream s{e.finish(), static_cast<uint32_t>(out_size < 0 ? e.output().size() : out_size),
                   expected ? to_bytes(expected) : e.output()};
  s.data.resize(s.data.size() - cut);
  if (s.written.size() > s.out_size) s.written.resize(s.out_size);
  return s;
}

std::vector<op_case> op_cases() {
  return {
      {"match_cut_by_out_size", [](op_encoder& e) { e.literals("AB"), e.match(2, 20); }, lzma_success, 10,
       "ABABABABAB"},
      {"match_cut_by_one_byte", [](op_encoder& e) { e.literals("ABCDEF"), e.match(3, 5); }, lzma_success, 10,
       "ABCDEFDEFD"},
      {"overlap_at_distance_1", [](op_encoder& e) { e.literal('A'), e.match(1, 10); }, lzma_success, -1, "AAAAAAAAAAA"},
      // A distance equal to out_pos is accepted, one more refused: slots 0-3,
      // 4-13 and 14-63.
      {"distance_out_pos_short", [](op_encoder& e) { e.literals("abc"), e.match(3, 4); }, lzma_success, -1, "abcabca"},
      {"distance_beyond_short", [](op_encoder& e) { e.literals("abc"), e.match(4, 4); }, lzma_data_error, big, "abc"},
      {"distance_out_pos_mid", [](op_encoder& e) { fill_x(e, 99), e.literal('y'), e.match(100, 3); }, lzma_success, -1,
       nullptr},
      {"distance_beyond_mid", [](op_encoder& e) { fill_x(e, 99), e.literal('y'), e.match(101, 3); }, lzma_data_error,
       big, nullptr},
      {"distance_out_pos_far", [](op_encoder& e) { e.literal('y'), fill_x(e, 70000), e.match(70001, 5); }, lzma_success,
       -1, nullptr},
      {"distance_beyond_far", [](op_encoder& e) { e.literal('y'), fill_x(e, 70000), e.match(70002, 5); },
       lzma_data_error, big, nullptr},
      // First operations that reach before the output.
      {"match_first", [](op_encoder& e) { e.match(1, 2); }, lzma_data_error, big, ""},
      {"rep0_first", [](op_encoder& e) { e.rep(0, 2); }, lzma_data_error, big, ""},
      {"rep1_first", [](op_encoder& e) { e.rep(1, 5); }, lzma_data_error, big, ""},
      {"rep2_first", [](op_encoder& e) { e.rep(2, 5); }, lzma_data_error, big, ""},
      {"rep3_first", [](op_encoder& e) { e.rep(3, 5); }, lzma_data_error, big, ""},
      {"short_rep_first", [](op_encoder& e) { e.short_rep(); }, lzma_data_error, big, ""},
      // The initial distances are 1.
      {"rep1_after_first_literal", [](op_encoder& e) { e.literal('q'), e.rep(1, 3); }, lzma_success, -1, "qqqq"},
      {"rep3_after_first_literal", [](op_encoder& e) { e.literal('q'), e.rep(3, 2); }, lzma_success, -1, "qqq"},
      {"short_rep_after_literal", [](op_encoder& e) { e.literal('q'), e.short_rep(); }, lzma_success, -1, "qq"},
      // Repeats rotate the four distances: 4, 3, 2, 1 newest first.
      {"rep_rotation",
       [](op_encoder& e) {
         // After these four matches the distances are 3, 5, 9, 16, newest first.
         e.literals("abcdefghijklmnop"), e.match(16, 2), e.match(9, 2), e.match(5, 2), e.match(3, 2);
         // Each repeat moves its distance to the front. rep 3 takes 16 and copies "ij", leaving
         // 16, 3, 5, 9; rep 2 takes 5 for "ak"; rep 3 takes 9 for "kpa"; rep 1 takes 5 again for
         // "ak". rep 0 and the short repeat stay at 5 and add "kp" and "a".
         e.rep(3, 2), e.rep(2, 2), e.rep(3, 3), e.rep(1, 2), e.rep(0, 2), e.short_rep(), e.literal('z');
       },
       lzma_success, -1, "abcdefghijklmnopabjkpakpijakkpaakkpaz"},
      // End markers: accepted with any length and at any out_pos.
      {"end_marker_first", [](op_encoder& e) { e.end_marker(); }, lzma_success, 50, ""},
      {"end_marker_len_2", [](op_encoder& e) { e.literals("AB"), e.end_marker(2); }, lzma_success, 50, "AB"},
      {"end_marker_len_12", [](op_encoder& e) { e.literals("AB"), e.end_marker(12); }, lzma_success, 50, "AB"},
      {"end_marker_len_273", [](op_encoder& e) { e.literals("AB"), e.end_marker(273); }, lzma_success, 50, "AB"},
      {"end_marker_after_match", [](op_encoder& e) { e.literals("AB"), e.match(2, 5), e.end_marker(5); }, lzma_success,
       0xFFFFFFFF, "ABABABA"},
      {"past_out_size_unread", [](op_encoder& e) { e.literals("ABC"), e.match(1, 7), e.end_marker(); }, lzma_success, 3,
       "ABC"},
      {"out_size_0", [](op_encoder& e) { e.literals("ABC"); }, lzma_success, 0, ""},
      // The input runs out: in rc_init, in a bit, in rc_finish.
      {"no_data", [](op_encoder&) {}, lzma_data_error, big, "", 5},
      {"four_bytes_of_data", [](op_encoder&) {}, lzma_data_error, big, "", 1},
      {"cut_in_a_literal", [](op_encoder& e) { e.literals("ABC"); }, lzma_data_error, -1, "AB", 1},
      {"cut_before_the_end_test", literals_until_range_is_narrow, lzma_data_error, -1, nullptr, 1},
  };
}
