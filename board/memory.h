// The board's RAM, from physical 0, and the part of it that a run may touch.
#pragma once
#include <cstdint>
#include <vector>

#include "host/bytes.h"

namespace board {

// The cached and the uncached segment are two windows onto physical memory.
constexpr uint32_t cached_segment = 0x80000000;
constexpr uint32_t uncached_segment = 0xa0000000;
constexpr uint32_t physical(uint32_t address) { return address & 0x1fffffff; }

// [begin, end) of virtual addresses.
struct Range {
  uint32_t begin;
  uint32_t end;

  bool holds(uint32_t address, uint32_t size = 1) const { return address >= begin && uint64_t{address} + size <= end; }
};

class Memory {
 public:
  static constexpr uint32_t size = 64u << 20;
  static constexpr uint8_t fill = 0xa5;  // what RAM holds until it is written
  static constexpr Range cached = {cached_segment, cached_segment + size};
  static constexpr Range uncached = {uncached_segment, uncached_segment + size};

  void allow(Range range) { allowed_.push_back(range); }
  bool allows(uint32_t address, uint32_t length) const {
    for (const Range& range : allowed_) {
      if (range.holds(address, length)) return true;
    }
    return false;
  }

  // Places a segment: its bytes, then zeros up to length. Throws when it does not fit.
  void load(uint32_t address, const bytes& image, uint32_t length);

  uint32_t word(uint32_t address) const { return get_be(ram_, physical(address), 4); }
  bytes read(Range range) const;
  uint8_t* data() { return ram_.data(); }

 private:
  bytes ram_ = bytes(size, fill);
  std::vector<Range> allowed_;
};

}  // namespace board
