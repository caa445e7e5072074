// The boot flow's plain C++ steps: the header read, the properties split,
// payload_next_byte and the cache walk's line range.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "host/stream_header.h"
#include "loader/boot_steps.h"
#include "loader/cache.h"
#include "loader/loader_state.h"

namespace {

// The state words hold 32-bit addresses, so the stream lies below 4 GiB.
struct low_buffer {
  uint8_t* data;
  low_buffer() {
    // MAP_32BIT makes Linux on x86-64 place the page in the low 2 GiB, so address() can drop the
    // pointer's upper half without losing bits.
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    data = static_cast<uint8_t*>(p);
  }
  ~low_buffer() { munmap(data, 4096); }
  uint32_t address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)); }
};

class BootSteps : public ::testing::Test {
 protected:
  low_buffer stream;
  static constexpr uint32_t stream_length = 100;

  void SetUp() override {
    payload_remaining = payload_cursor = lzma_lc = lzma_lp = lzma_pb = lzma_probs = kernel_size = 0;
    kernel_load_addr = 0;
    walked_lines.clear();
  }

  // Runs lzma_parse_header on a 13-byte header followed by 0xa5 bytes. It does not clear the other
  // state words, so a loop that expects zeros after a refusal calls SetUp before each parse.
  bool parse(const stream_header& header) {
    const bytes h = header.followed_by({});
    std::memset(stream.data, 0xa5, stream_length);
    std::memcpy(stream.data, h.data(), h.size());
    payload_cursor = stream.address();
    payload_remaining = stream_length;
    return lzma_parse_header();
  }
};

}  // namespace

TEST_F(BootSteps, NextByteIsZeroWidenedAndMovesBothWords) {
  // 0x80 and 0xff have the top bit set: a sign-extending load would turn 0x80 into 0xffffff80.
  const uint8_t values[] = {0x00, 0x7f, 0x80, 0xff};
  std::memcpy(stream.data, values, sizeof values);
  payload_cursor = stream.address();
  payload_remaining = 4;
  for (uint8_t expected : values) {
    EXPECT_EQ(payload_next_byte(), expected);
  }
  EXPECT_EQ(payload_cursor, stream.address() + 4);
  EXPECT_EQ(payload_remaining, 0u);
}

TEST_F(BootSteps, PropertiesSplitByRepeatedSubtraction) {
  struct row {
    uint8_t properties;
    uint32_t lc, lp, pb;
  };
  // The byte is (pb * 5 + lp) * 9 + lc. 0x6d is 109: taking 45 twice leaves 19, taking 9 twice
  // leaves 1, hence pb 2, lp 2, lc 1. 0xe0 is 224, the largest valid byte.
  const row rows[] = {{0x00, 0, 0, 0}, {0x5d, 3, 0, 2}, {0x6d, 1, 2, 2},
                      {0x2c, 8, 4, 0}, {0xb4, 0, 0, 4}, {0xe0, 8, 4, 4}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.properties);
    // Nothing is reset between rows, so each parse must overwrite the last split: 0xb4 has to
    // bring lc from 8 and lp from 4 back to 0.
    ASSERT_TRUE(parse({r.properties, 0x00800000, 22399605}));
    EXPECT_EQ(lzma_lc, r.lc);
    EXPECT_EQ(lzma_lp, r.lp);
    EXPECT_EQ(lzma_pb, r.pb);
    EXPECT_EQ(kernel_size, 22399605u);
    // All 13 header bytes taken, none of the range-coded data.
    EXPECT_EQ(payload_cursor, stream.address() + 13);
    EXPECT_EQ(payload_remaining, stream_length - 13);
  }
}

TEST_F(BootSteps, RefusedPropertiesAfterTheWholeHeader) {
  // 225 is 5 * 45 and would need a pb of 5, one above the limit.
  for (int properties : {225, 226, 255}) {
    SetUp();
    ASSERT_FALSE(parse({static_cast<uint8_t>(properties), 0x00800000, 4096}));
    EXPECT_EQ(payload_cursor, stream.address() + 13);
    EXPECT_EQ(kernel_size, 4096u);
    EXPECT_EQ(lzma_lc, 0u);
    EXPECT_EQ(lzma_lp, 0u);
    EXPECT_EQ(lzma_pb, 0u);
    EXPECT_EQ(lzma_probs, 0u);
  }
}

TEST_F(BootSteps, SizeIsTheLowWordLittleEndian) {
  // The high word and the dictionary size play no part.
  ASSERT_TRUE(parse({0x6d, 0xffffffff, (1ull << 32) + 22399605}));
  EXPECT_EQ(kernel_size, 22399605u);

  ASSERT_TRUE(parse({0x6d, 0, 0x00ffffff}));
  EXPECT_EQ(kernel_size, 16777215u);
}

TEST_F(BootSteps, SizesOutsideTheKernelRangeAreRefused) {
  struct row {
    uint64_t size;
    bool accepted;
  };
  // 24772608 is 0x81800000 - 0x80060000, the room between the kernel's load address and the
  // loader's link base. The last row passes because its low word is 5.
  const row rows[] = {{0, false},
                      {1, true},
                      {24772608, true},
                      {24772609, false},
                      {0xffffffffull, false},
                      {~0ull, false},  // the unknown-size marker
                      {(1ull << 32) + 5, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    SetUp();
    EXPECT_EQ(parse({0x6d, 0x00800000, r.size}), r.accepted);
    EXPECT_EQ(kernel_size, static_cast<uint32_t>(r.size));
    if (!r.accepted) {
      // 0x6d would give 1, 2 and 2, so a sum of 0 shows that a refused size stores nothing of the
      // split.
      EXPECT_EQ(lzma_lc + lzma_lp + lzma_pb, 0u);
    }
  }
}

TEST_F(BootSteps, WalkCoversEveryLineThroughTheLastByte) {
  struct row {
    uint32_t start, size, first, count;
  };
  // The count follows from the last byte, not from the size alone: 2 bytes from 0x8006001f end at
  // 0x80060020 and so touch two lines.
  const row rows[] = {
      {0x80060000, 1, 0x80060000, 1},
      {0x80060000, 32, 0x80060000, 1},
      {0x80060000, 33, 0x80060000, 2},
      {0x80060000, 123, 0x80060000, 4},
      {0x8006001f, 2, 0x80060000, 2},
      {0x80060000, 22399605, 0x80060000, 699988},
      {0x80060000, 24772608, 0x80060000, 774144},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    walked_lines.clear();
    cache_flush_range(r.start, r.size);
    ASSERT_EQ(walked_lines.size(), r.count);
    for (uint32_t i = 0; i < r.count; ++i) {
      ASSERT_EQ(walked_lines[i], r.first + 32 * i);
    }
  }
  // back() looks at the newest entry only, so the list needs no clearing here. The range ends at
  // 0x81800000 and its last line starts 32 bytes below.
  cache_flush_range(0x80060000, 24772608);
  EXPECT_EQ(walked_lines.back(), 0x817fffe0u);
}
