// The decoder as it ships, with the board's compiler and flags: crafted and
// damaged streams, each booted up to the kernel's entry or the halt.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/lzma/crafted_streams.h"
#include "tests/support/boots.h"
#include "tests/support/cases.h"

namespace {

using board::Event;

// Boots the data, expects the outcome, and gives the bytes written to the
// kernel range, which must come in order, one by one and each once.
bytes boot(lzma_properties p, uint32_t size, const bytes& data, lzma_result outcome) {
  SCOPED_TRACE("properties byte " + std::to_string(p.byte()));
  const Built b = carrying_stream(stream_header{p.byte(), 0, size}.followed_by(data));
  board::Options o = strict(b, high_load_address);
  o.stop_at = KERNEL_LOAD_ADDRESS;
  o.load_watches = {{b.payload_end, b.state}};
  o.store_watches = {{KERNEL_LOAD_ADDRESS, LOADER_LINK_BASE}};
  const board::Result r = board::run(b.exe, o);

  EXPECT_EQ(r.stop, outcome == lzma_success ? board::Stop::arrived : board::Stop::endless_loop) << board::summary(r);
  EXPECT_EQ(r.console, wire(outcome == lzma_success ? good_boot : data_error));
  EXPECT_TRUE(r.uart.idle());
  EXPECT_EQ(events_of(r, Event::load).size(), 0u) << "read past the end of the stream";
  if (outcome == lzma_success) {
    const uint32_t last_line = (KERNEL_LOAD_ADDRESS + size - 1) & ~31;
    EXPECT_EQ(events_of(r, Event::cache).back().address, last_line) << "the walk goes by the header's size";
  }

  bytes written;
  for (const Event& store : events_of(r, Event::store)) {
    if (store.size != 1 || store.address != KERNEL_LOAD_ADDRESS + written.size()) {
      ADD_FAILURE() << "store out of order at " << hex(store.address);
      break;
    }
    written.push_back(static_cast<uint8_t>(store.value));
  }
  return written;
}

class CraftedStream : public testing::TestWithParam<op_case> {};

TEST_P(CraftedStream, DecodesAsCoded) {
  for (const lzma_properties& p : {lzma_properties{1, 2, 2}, lzma_properties{8, 0, 4}}) {
    const crafted_stream s = GetParam().encode(p);
    const uint32_t size = std::min<uint32_t>(s.out_size, KERNEL_SIZE_LIMIT);
    EXPECT_TRUE(boot(p, size, s.data, GetParam().result) == s.written);
  }
}

// A size of 0 never reaches the decoder: the header is refused.
std::vector<op_case> bootable_cases() {
  std::vector<op_case> cases = op_cases();
  cases.erase(std::remove_if(cases.begin(), cases.end(), [](const op_case& c) { return c.out_size == 0; }),
              cases.end());
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Boots, CraftedStream, testing::ValuesIn(bootable_cases()), ByName());

TEST(ExtremeProperties, DecodeEveryKindOfOperation) {
  for (const lzma_properties& p : corner_props) {
    op_encoder e(p.lc, p.lp, p.pb);
    random_ops(e, p.byte(), 3000);
    EXPECT_TRUE(boot(p, e.output().size(), e.finish(), lzma_success) == e.output());
  }
}

struct Damage {
  const char* name;
  int at;        // in the range-coded data; negative: from its end
  uint8_t mask;  // xor'ed into the byte there; 0: the stream is cut there
  lzma_result outcome;
};

class DamagedStream : public testing::TestWithParam<Damage> {};

// The tests' own encoder makes the stream, so no library's version moves an outcome.
TEST_P(DamagedStream, EndsAsExpected) {
  const Damage& d = GetParam();
  const lzma_properties p;
  op_encoder e(p.lc, p.lp, p.pb);
  random_ops(e, 1, 3000);
  e.literals("a tail of literals, and no checksum to notice a change in it");
  bytes data = e.finish();
  const size_t at = d.at < 0 ? data.size() + d.at : d.at;
  data.at(at) ^= d.mask;
  if (d.mask == 0) data.resize(at);

  const bytes written = boot(p, e.output().size(), data, d.outcome);
  EXPECT_FALSE(written == e.output());
  EXPECT_EQ(written.size() == e.output().size(), d.outcome == lzma_success);
}

const Damage damages[] = {{"BitNearStart", 57, 0x08, lzma_data_error}, {"BitEarly", 700, 0x40, lzma_data_error},
                          {"ByteMiddle", 2500, 0x5c, lzma_data_error}, {"BitLate", -1000, 0x01, lzma_data_error},
                          {"ByteNearEnd", -7, 0xff, lzma_success},     {"Cut", -400, 0, lzma_data_error}};
INSTANTIATE_TEST_SUITE_P(Boots, DamagedStream, testing::ValuesIn(damages), ByName());

}  // namespace
