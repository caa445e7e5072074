// liblzma's raw LZMA1 encoder as the stock encoder of tests, seeds and
// benchmarks: range-coded data as lzma_decode_into takes it, with an end
// marker, or without one when the exact size is given (as the packer writes
// the carried stream).
#pragma once
#include <lzma.h>

#include <cstdint>
#include <vector>

struct liblzma_settings {
  uint32_t lc = 1, lp = 2, pb = 2;
  bool end_marker = false;
  uint32_t dict_size = 1u << 20;
  uint32_t preset = 6;
};

// Empty when liblzma refuses the settings or fails.
inline std::vector<uint8_t> liblzma_encode(const std::vector<uint8_t>& in, const liblzma_settings& s) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, s.preset)) return {};
  options.dict_size = s.dict_size;
  options.lc = s.lc;
  options.lp = s.lp;
  options.pb = s.pb;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (!s.end_marker) {
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options.ext_flags = 0;
    options.ext_size_low = static_cast<uint32_t>(in.size());
    options.ext_size_high = static_cast<uint32_t>(uint64_t{in.size()} >> 32);
  }
  std::vector<uint8_t> out(in.size() + in.size() / 2 + 65536);
  size_t size = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), out.data(), &size, out.size()) != LZMA_OK) {
    return {};
  }
  out.resize(size);
  return out;
}
