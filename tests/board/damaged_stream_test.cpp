// Boots of the full-size executable carrying a damaged stream: changed bits
// and bytes in the range-coded data, and a cut stream. Each must end either in
// the data-error halt or in a boot whose demo kernel reports its checksum, and
// never in a fault, an exception, a stray access or the budget.
//
// The sample is fixed, not drawn at run time, so that every CI run boots the
// same streams and a failure can be replayed. Each case is its own test so
// that ctest -j boots them side by side (a full-size boot takes seconds).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "loader/memory_map.h"
#include "tests/board/boots.h"

namespace {

using namespace boots;
constexpr size_t header_size = 13;

struct Damage {
  const char* name;
  // Where, in 1/65536 of the range-coded data, or a count of bytes from its
  // start (from_start) or from the end of the stream (from_end).
  uint32_t fraction;
  int32_t from_start, from_end;
  uint8_t mask;  // xor'ed into the byte there; 0: cut the stream there
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

const std::vector<uint8_t>& full_stream() {
  static const std::vector<uint8_t> s = board::read_file(firmware + "/image/tavrook-full.lzma");
  return s;
}

std::vector<uint8_t> damaged(const Damage& d) {
  std::vector<uint8_t> s = full_stream();
  const size_t data = s.size() - header_size;
  size_t at = header_size + size_t(uint64_t(data) * d.fraction >> 16);
  if (d.from_start >= 0) {
    at = header_size + size_t(d.from_start);
  } else if (d.from_end >= 0) {
    at = s.size() - 1 - size_t(d.from_end);
  }
  if (d.mask == 0) {
    s.resize(at);
  } else {
    s[at] ^= d.mask;
  }
  return s;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class DamagedStream : public testing::TestWithParam<Damage> {};

TEST_P(DamagedStream, HaltsOrBootsAKernelThatChecksItself) {
  const Damage& d = GetParam();
  const std::string exe_path = executable_for(std::string("damaged-") + d.name, damaged(d));
  const std::vector<uint8_t> exe = board::read_file(exe_path);
  const board::Elf link = board::parse_elf(board::read_file(exe_path.substr(0, exe_path.size() - 4) + ".loader.elf"));
  const board::Elf kernel = board::parse_elf(board::read_file(firmware + "/board/demo_kernel_full.elf"));

  board::Options o;
  o.strict = true;
  o.load_address = KERNEL_LOAD_ADDRESS;
  o.allowed = board::loader_ranges(exe, link, KERNEL_LOAD_ADDRESS);
  o.allowed.push_back({kernel.symbols.at("bss_start"), kernel.symbols.at("bss_end")});
  const board::Result r = board::run(exe, o);

  if (r.stop == board::Stop::endless_loop) {
    EXPECT_EQ(r.console, wire(data_error));
    EXPECT_TRUE(r.uart_idle);
    RecordProperty("ended_in", "data error");
    std::printf("%s: data error\n", d.name);
    return;
  }
  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  EXPECT_EQ(r.console.rfind(wire(good_boot), 0), 0u) << r.console;
  const bool bad = ends_with(r.console, "Demo kernel: checksum bad\r\n");
  EXPECT_TRUE(bad || ends_with(r.console, "Demo kernel: checksum good\r\n")) << r.console;
  RecordProperty("ended_in", bad ? "checksum bad" : "checksum good");
  std::printf("%s: kernel booted, checksum %s\n", d.name, bad ? "bad" : "good");
}

INSTANTIATE_TEST_SUITE_P(Boots, DamagedStream,
                         testing::Values(Damage{"BitNearStart", 0, 57, -1, 0x08},
                                         Damage{"BitEarly", 0x2b71, -1, -1, 0x40},
                                         Damage{"ByteMiddle", 0x7e05, -1, -1, 0x5c},
                                         Damage{"BitLate", 0xc3d9, -1, -1, 0x01},
                                         Damage{"ByteNearEnd", 0, -1, 6, 0xff},
                                         Damage{"Cut", 0xe8a1, -1, -1, 0}),
                         [](const testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

}  // namespace
