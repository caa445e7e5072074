// liblzma's raw LZMA1 decoder as the reference for the same range-coded data.
#pragma once
#include <lzma.h>

#include <cstdint>
#include <string>
#include <vector>

struct reference_result {
  bool usable = false;       // liblzma took the properties at all (it wants lc + lp <= 4)
  bool end_marker = false;   // it stopped at an end marker (LZMA_STREAM_END)
  std::vector<uint8_t> out;  // every byte it produced before it stopped
};

// Decodes data with lc, lp, pb into at most limit bytes, with a dictionary
// that holds all of them. The first range-coded byte goes in as 0: liblzma
// refuses any other value, the loader's decoder ignores it.
inline reference_result reference_decode(const uint8_t* data, size_t size, uint32_t lc, uint32_t lp, uint32_t pb,
                                         size_t limit) {
  reference_result result;
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 0)) return result;
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = limit < 4096 ? 4096 : static_cast<uint32_t>(limit);
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return result;
  result.usable = true;

  std::vector<uint8_t> in(data, data + size);
  if (!in.empty()) in[0] = 0;
  result.out.resize(limit);
  stream.next_in = in.data();
  stream.avail_in = in.size();
  stream.next_out = result.out.data();
  stream.avail_out = limit;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK && stream.avail_out != 0) {
    const size_t before = stream.avail_out + stream.avail_in;
    ret = lzma_code(&stream, LZMA_FINISH);
    if (ret == LZMA_OK && stream.avail_out + stream.avail_in == before) break;
  }
  result.end_marker = ret == LZMA_STREAM_END;
  result.out.resize(limit - stream.avail_out);
  lzma_end(&stream);
  return result;
}

// The byte that the output buffer holds before a checked decode.
constexpr uint8_t reference_prefill = 0xa5;

// Checks what is sound to demand of the loader's decoder against liblzma on
// the same data, when liblzma's dictionary holds everything it produces (so
// both refuse the same distances) and it gets out_size + 273 bytes of room.
// ours is the output buffer (out_size bytes, filled with reference_prefill
// before the decode), result what lzma_decode_into gave. Returns what is
// wrong, or an empty text.
//  1. Every byte liblzma produced, up to out_size, ours produced alike: a
//     byte exists only once all bits of the operations up to it have been
//     decoded from the same input under the same rules. The reverse does not
//     hold: liblzma checks things ours does not (for instance the range
//     coder's state after an end marker), so liblzma stopping early says
//     nothing about ours.
//  2. When liblzma stopped at an end marker before out_size bytes, ours met
//     the same marker there and left the rest of its output untouched.
//  3. When liblzma went on decoding after the operations ours needs, ours
//     must succeed: liblzma decoded at least one more bit, so the byte that
//     ours' end test asks for was there. That is sure when liblzma met an
//     end marker at or after out_size, or produced out_size + 273 bytes or
//     more (the operation that crosses out_size adds at most 272 beyond it).
//     With exactly the bytes ours needed and no more, liblzma may simply run
//     out of input; ours may then fail its end test with the output
//     complete, which point 1 still checks.
inline std::string check_against_reference(const uint8_t* data, size_t size, uint32_t lc, uint32_t lp, uint32_t pb,
                                           uint32_t out_size, const uint8_t* ours, uint32_t result) {
  constexpr size_t max_match = 273;
  const reference_result ref = reference_decode(data, size, lc, lp, pb, out_size + max_match);
  if (!ref.usable) return {};
  const size_t common = ref.out.size() < out_size ? ref.out.size() : out_size;
  for (size_t i = 0; i < common; i++) {
    if (ours[i] != ref.out[i]) return "output differs from liblzma at byte " + std::to_string(i);
  }
  if (ref.end_marker && ref.out.size() < out_size) {
    for (size_t i = ref.out.size(); i < out_size; i++) {
      if (ours[i] != reference_prefill) return "byte " + std::to_string(i) + " written after the end marker";
    }
  }
  const bool decoded_beyond =
      (ref.end_marker && ref.out.size() >= out_size) || ref.out.size() >= size_t{out_size} + max_match;
  if (decoded_beyond && result != 0) return "data error where liblzma decodes on";
  return {};
}
