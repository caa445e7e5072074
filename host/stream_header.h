// The 13-byte header of an LZMA-alone stream, for the host's tools and tests.
#pragma once
#include <algorithm>
#include <cstdint>

#include "host/bytes.h"

struct lzma_properties {
  uint32_t lc = 1, lp = 2, pb = 2;

  static constexpr uint32_t byte_limit = 225;  // the first byte that stands for none
  static lzma_properties from_byte(uint32_t byte) { return {byte % 9, byte / 9 % 5, byte / 45}; }
  uint8_t byte() const { return static_cast<uint8_t>(lc + 9 * lp + 45 * pb); }
};

struct stream_header {
  static constexpr size_t length = 13;

  uint8_t properties;
  uint32_t dict_size;
  uint64_t size;

  static stream_header read(const bytes& b, size_t at = 0) {
    return {b.at(at), static_cast<uint32_t>(get_le(b, at + 1, 4)), get_le(b, at + 5, 8)};
  }

  // The stream of this header and the range-coded data.
  bytes followed_by(const bytes& data) const {
    bytes stream(length + data.size());
    stream[0] = properties;
    put_le(stream, 1, 4, dict_size);
    put_le(stream, 5, 8, size);
    std::copy(data.begin(), data.end(), stream.begin() + length);
    return stream;
  }
};
