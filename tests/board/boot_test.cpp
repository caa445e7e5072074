// Boots of the real executable on the emulated board: good boots with the
// demo kernel, the full-size image with its cache walks, entry at the link
// base, refused headers and data errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "loader/memory_map.h"
#include "tests/board/boots.h"
#include "tests/lzma/op_encoder.h"

namespace {

using namespace boots;

// Boots loader executables in board::run and checks how each run stopped, what the console
// received and which memory and cache operations took place. A Build joins an executable's bytes
// with the symbols of its loader and its kernel, and Build::strict() turns those into the address
// ranges a run may touch. Tests take the shared small() or full() build, or make an executable
// from a changed kernel or stream, then adjust the options and compare the Result. The stop reason
// is asserted first, since the later checks mean little after a different end.
std::string hex8(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// What the demo kernel reports when it was handed these values.
std::string kernel_report(const std::array<uint32_t, 4>& a, uint32_t sp, uint32_t status) {
  // The kernel's lines already end in "\r\n", so this text is appended to the result of wire() and
  // not passed through it, which would add another carriage return after each line feed.
  return "Demo kernel: running\r\na0=" + hex8(a[0]) + " a1=" + hex8(a[1]) + " a2=" + hex8(a[2]) +
         " a3=" + hex8(a[3]) + " sp=" + hex8(sp) + " status=" + hex8(status) + " k0=00000003\r\n" +
         "Demo kernel: checksum good\r\n";
}

// A missing symbol is a nonfatal failure and reads as 0: gtest's ASSERT macros cannot be used in a
// function that returns a value, nor in a constructor such as Build's.
uint32_t symbol(const board::Elf& elf, const char* name) {
  const auto it = elf.symbols.find(name);
  EXPECT_NE(it, elf.symbols.end()) << name;
  return it == elf.symbols.end() ? 0 : it->second;
}

// One executable with its loader link and the kernel it carries.
struct Build {
  std::vector<uint8_t> exe;
  board::Elf elf, link, kernel;
  uint32_t payload_start = 0, payload_end = 0, state = 0, stack_top = 0;

  // exe_path must end in ".elf", because its last four characters are replaced to find the
  // loader's link beside it: "tavrook.elf" leads to "tavrook.loader.elf".
  Build(const std::string& exe_path, const std::string& kernel_elf)
      : exe(board::read_file(exe_path)),
        elf(board::parse_elf(exe)),
        link(board::parse_elf(board::read_file(exe_path.substr(0, exe_path.size() - 4) + ".loader.elf"))),
        kernel(board::parse_elf(board::read_file(kernel_elf))) {
    payload_start = symbol(link, "payload_start");
    payload_end = symbol(link, "payload_end");
    state = symbol(link, "loader_state");
    stack_top = symbol(link, "loader_stack_top");
  }

  // File offset of the carried stream's header.
  size_t header() const { return elf.offset + (payload_start - LOADER_LINK_BASE); }

  // Strict mode: the loader's ranges and the demo kernel's zero-initialised data.
  board::Options strict(uint32_t load = KERNEL_LOAD_ADDRESS) const {
    board::Options o;
    o.strict = true;
    o.load_address = load;
    o.allowed = board::loader_ranges(exe, link, load);
    // Has to stay the last range: StrictMode and DataError take it off again with pop_back().
    o.allowed.push_back({symbol(kernel, "bss_start"), symbol(kernel, "bss_end")});
    return o;
  }
};

// Read and parsed once, on first use, and then shared by the tests of the process, so a test that
// patches bytes must work on a copy.
const Build& small() {
  static const Build b(firmware + "/image/tavrook.elf", firmware + "/board/demo_kernel.elf");
  return b;
}

const Build& full() {
  static const Build b(firmware + "/image/tavrook-full.elf", firmware + "/board/demo_kernel_full.elf");
  return b;
}

// The cache events of a walk: for each line from first to end (exclusive),
// the data-cache operation 0x15, then the instruction-cache operation 0x10.
void expect_walk(const std::vector<board::CacheEvent>& events, size_t from, uint32_t first, uint32_t end) {
  // Two events per 32-byte line make one event per 16 bytes: 64 bytes are 2 lines and 4 events.
  // Checking the count first keeps the indexing below in range.
  ASSERT_GE(events.size(), from + (end - first) / 16);
  size_t i = from;
  // The loop ends on equality, so end must lie a whole number of 32-byte lines after first.
  for (uint32_t line = first; line != end; line += 32, i += 2) {
    ASSERT_EQ(events[i].op, 0x15) << "line " << hex8(line);
    ASSERT_EQ(events[i].address, line);
    ASSERT_EQ(events[i + 1].op, 0x10) << "line " << hex8(line);
    ASSERT_EQ(events[i + 1].address, line);
  }
}

// --- good boots ----------------------------------------------------------

struct GoodCase {
  const char* name;
  std::array<uint32_t, 4> args;
  uint32_t status;
  uint32_t busy_before, busy_after;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class GoodBoot : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodBoot, StartsTheKernelWithWhatTheBootMonitorHanded) {
  const GoodCase& c = GetParam();
  const Build& b = small();
  board::Options o = b.strict();
  o.args = c.args;
  o.status = c.status;
  o.uart_busy_before = c.busy_before;
  o.uart_busy_after = c.busy_after;
  // One address catches two moments: the executable is loaded and entered here, and once the
  // loader has moved to its link base it unpacks the kernel to the same address and jumps there.
  o.snapshot_pcs = {KERNEL_LOAD_ADDRESS};
  const board::Result r = board::run(b.exe, o);

  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  // The OR sets bit 28 and the low five bits, the XOR then clears those five whatever they were,
  // and the rest passes through: 0x0040ff1f becomes 0x1040ff1f and then 0x1040ff00.
  const uint32_t entry_status = (c.status | 0x1000001f) ^ 0x1f;
  EXPECT_EQ(r.console, wire(good_boot) + kernel_report(c.args, b.stack_top - 16, entry_status));

  // The boot monitor's entry, then the kernel's.
  ASSERT_EQ(r.snapshots.size(), 2u);
  const board::Snapshot& k = r.snapshots[1];
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(k.gpr[4 + i], c.args[i]) << "a" << i;
  }
  EXPECT_EQ(k.gpr[29], b.stack_top - 16);
  EXPECT_EQ(k.status & 0x1f, 0u) << "KSU, ERL, EXL and IE clear";
  EXPECT_EQ(k.status, entry_status);
  EXPECT_TRUE(k.uart_idle) << "a character still waiting in the port at the jump";
}

INSTANTIATE_TEST_SUITE_P(
    Boots, GoodBoot,
    testing::Values(GoodCase{"ResetState", {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210}, 0x00400004, 0, 0},
                    GoodCase{"ErlExlIeSet", {0xffffffff, 0, 0x80000000, 0x7fffffff}, 0x0040ff1f, 0, 0},
                    GoodCase{"BusyUart", {1, 2, 3, 4}, 0x00400007, 3, 2}),
    [](const testing::TestParamInfo<GoodCase>& i) { return std::string(i.param.name); });

TEST(FullImage, BootsStrictWithBothCacheWalks) {
  const Build& b = full();
  board::Options o = b.strict();
  o.args = {0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3};
  o.record_cache = true;
  o.count_routine = symbol(b.link, "lzma_decode_into");
  const board::Result r = board::run(b.exe, o);

  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  EXPECT_EQ(r.console, wire(good_boot) + kernel_report(o.args, b.stack_top - 16, 0x10400000));

  const std::vector<uint8_t> kernel = board::read_file(firmware + "/board/demo_kernel_full.bin");
  ASSERT_EQ(kernel.size(), 22399605u);
  EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), r.ram.begin() + board::physical(KERNEL_LOAD_ADDRESS)));

  // The walk over the copy, one sync, the walk over the kernel image, nothing else.
  const auto& e = r.cache_events;
  // The walk over the copy stops at loader_state. The sync takes the index right after its events,
  // and the kernel's walk starts one later.
  const size_t copy_ops = (b.state - LOADER_LINK_BASE) / 16;
  // Rounds the last byte's address down to its line and adds one line. Here the last byte is at
  // offset 0x155ca74, its line at 0x155ca60 and the end at 0x155ca80, which makes 1,399,976
  // events. Subtracting 1 first keeps a size that is an exact multiple of 32 from gaining a line.
  const uint32_t kernel_end = ((KERNEL_LOAD_ADDRESS + uint32_t(kernel.size()) - 1) & ~31u) + 32;
  ASSERT_EQ(e.size(), copy_ops + 1 + (kernel_end - KERNEL_LOAD_ADDRESS) / 16);
  expect_walk(e, 0, LOADER_LINK_BASE, b.state);
  EXPECT_EQ(e[copy_ops].op, -1) << "sync after the walk over the copy";
  expect_walk(e, copy_ops + 1, KERNEL_LOAD_ADDRESS, kernel_end);

  ASSERT_TRUE(r.routine_counted);
  RecordProperty("decode_instructions", std::to_string(*r.routine_counted));
  std::printf("decode: %llu instructions, %.2f per output byte\n",
              static_cast<unsigned long long>(*r.routine_counted), double(*r.routine_counted) / kernel.size());
}

TEST(LinkBaseEntry, NoCopyNoWalkNoSync) {
  const Build& b = small();
  board::Options o = b.strict(LOADER_LINK_BASE);
  o.args = {5, 6, 7, 8};
  o.record_cache = true;
  // A copy of the loader onto itself would leave the same bytes behind, so only a count of writes
  // can show that none was made.
  o.watches = {{LOADER_LINK_BASE, b.payload_end}};
  const board::Result r = board::run(b.exe, o);

  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  EXPECT_EQ(r.console, wire(good_boot) + kernel_report(o.args, b.stack_top - 16, 0x10400000));
  EXPECT_EQ(r.watches[0].writes, 0u) << "the loader image was copied over itself";
  // Only the walk over the kernel image.
  const uint32_t size = b.kernel.symbols.at("image_end") - KERNEL_LOAD_ADDRESS;
  const uint32_t kernel_end = ((KERNEL_LOAD_ADDRESS + size - 1) & ~31u) + 32;
  ASSERT_EQ(r.cache_events.size(), (kernel_end - KERNEL_LOAD_ADDRESS) / 16);
  expect_walk(r.cache_events, 0, KERNEL_LOAD_ADDRESS, kernel_end);
}

// boot_main starts with the boot monitor's a0-a3, the stack set and all eight
// state words zero, although RAM held 0xa5 there and the copy brought along
// the bytes behind the loaded image. The second run stops right before
// boot_main's first instruction.
TEST(Startup, HandsBootMainZeroedStateWordsAndTheArguments) {
  const Build& b = small();
  board::Options o = b.strict();
  o.args = {0x01234567, 0x89abcdef, 0xfffffffe, 0x00000080};
  // The first run supplies the registers and the number of instructions that lead up to boot_main.
  // The second is needed because memory is read from the Result, which holds the RAM as it was
  // when the run stopped.
  o.snapshot_pcs = {symbol(b.link, "boot_main")};
  const board::Result first = board::run(b.exe, o);
  ASSERT_EQ(first.stop, board::Stop::break_instruction) << board::summary(first);
  ASSERT_FALSE(first.snapshots.empty());
  const board::Snapshot& entry = first.snapshots.front();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(entry.gpr[4 + i], o.args[i]) << "a" << i;
  }
  EXPECT_EQ(entry.gpr[29], b.stack_top - 16);

  o.snapshot_pcs.clear();
  o.budget = entry.instructions;
  const board::Result at_entry = board::run(b.exe, o);
  ASSERT_EQ(at_entry.stop, board::Stop::budget) << board::summary(at_entry);
  EXPECT_EQ(at_entry.console, "");
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(at_entry.word(b.state + 4 * i), 0u) << "state word " << i;
  }
}

// The board's strict mode names a stray access and its instruction: without
// the demo kernel's zero-initialised data, its clear loop is the first stray
// (entered at the link base, so that the load range does not cover it).
TEST(StrictMode, NamesTheStrayAccessAndItsInstruction) {
  const Build& b = small();
  board::Options o = b.strict(LOADER_LINK_BASE);
  o.allowed.pop_back();
  const board::Result r = board::run(b.exe, o);
  ASSERT_EQ(r.stop, board::Stop::stray_access) << board::summary(r);
  EXPECT_EQ(r.address, symbol(b.kernel, "bss_start"));
  // The top six bits of a MIPS instruction are its opcode, and 0x2b is sw: 0xac400000 >> 26 gives
  // 0x2b.
  const uint32_t w = r.word(r.pc);
  EXPECT_EQ(w >> 26, 0x2bu) << "a store word at " << hex8(r.pc);
  EXPECT_EQ(r.console, wire(good_boot));
}

// The demo kernel's own check is not vacuous: one changed byte of the image
// it is built from, carried and booted, gives "checksum bad".
TEST(DemoKernel, ReportsAChangedByte) {
  std::vector<uint8_t> kernel = board::read_file(firmware + "/board/demo_kernel.bin");
  const std::string running = "running";
  const auto at = std::search(kernel.begin(), kernel.end(), running.begin(), running.end());
  ASSERT_NE(at, kernel.end());
  *at = 'R';
  const std::string dir = testing::TempDir() + "board-changed";
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  FILE* f = std::fopen((dir + "/kernel.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(kernel.data(), 1, kernel.size(), f);
  std::fclose(f);
  // --kernel has the changed image packed anew, so the stream itself is sound and the loader boots
  // it. Only the kernel's own checksum can notice the byte.
  const std::string command = std::string(SOURCE_DIR) + "/image/make-executable.sh " + firmware +
                              "/image/loader_code.o " + dir + "/tavrook.elf --kernel " + dir +
                              "/kernel.bin --packer " + PACKER + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const board::Result r = board::run(board::read_file(dir + "/tavrook.elf"), board::Options{});
  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  EXPECT_EQ(r.console.rfind(wire(good_boot) + "Demo kernel: Running\r\n", 0), 0u);
  const std::string bad = "Demo kernel: checksum bad\r\n";
  ASSERT_GE(r.console.size(), bad.size());
  EXPECT_EQ(r.console.substr(r.console.size() - bad.size()), bad);
}

// --- refused headers -----------------------------------------------------

struct Patch {
  const char* name;
  size_t at;  // offset within the stream header
  std::vector<uint8_t> bytes;
};

void PrintTo(const Patch& p, std::ostream* os) { *os << p.name; }

class RefusedHeader : public testing::TestWithParam<Patch> {};

TEST_P(RefusedHeader, HaltsWithoutDecoding) {
  const Build& b = small();
  Build patched = b;
  const Patch& p = GetParam();
  std::copy(p.bytes.begin(), p.bytes.end(), patched.exe.begin() + b.header() + p.at);

  board::Options o = patched.strict();
  const uint32_t size = b.kernel.symbols.at("image_end") - KERNEL_LOAD_ADDRESS;
  // The loader has to read the 13-byte header, so the first range starts behind it. Moving the
  // loader to its link base writes the first range and reads from the second, which is why the
  // checks count only reads in the one and only writes in the other.
  o.watches = {{b.payload_start + 13, b.payload_end}, {KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS + size}};
  o.uart_busy_after = 1;
  const board::Result r = board::run(patched.exe, o);

  ASSERT_EQ(r.stop, board::Stop::endless_loop) << board::summary(r);
  EXPECT_EQ(r.console, wire(refused));
  EXPECT_TRUE(r.uart_idle);
  EXPECT_EQ(r.watches[0].reads, 0u) << "range-coded data read";
  EXPECT_EQ(r.watches[1].writes, 0u) << "kernel range written";
}

// An LZMA properties byte is lc + 9 * (lp + 5 * pb), at most 8 + 9 * (4 + 5 * 4) = 224, so 225 is
// the first invalid value. The size is little-endian from offset 5. A size patch replaces its
// lower four bytes, and 01 00 7a 01 reads as 0x017a0001.
INSTANTIATE_TEST_SUITE_P(
    Boots, RefusedHeader,
    testing::Values(Patch{"Properties225", 0, {225}}, Patch{"Properties255", 0, {255}},
                    Patch{"SizeZero", 5, {0, 0, 0, 0}}, Patch{"SizeAllOnes", 5, {0xff, 0xff, 0xff, 0xff}},
                    Patch{"SizeAboveLinkBase", 5, {0x01, 0x00, 0x7a, 0x01}}),  // 24,772,609
    [](const testing::TestParamInfo<Patch>& i) { return std::string(i.param.name); });

// --- data errors ---------------------------------------------------------

std::vector<uint8_t> stream_header(uint8_t properties, uint32_t size) {
  std::vector<uint8_t> h = {properties, 0x00, 0x00, 0x80, 0x00};
  for (int i = 0; i < 4; ++i) {
    h.push_back(uint8_t(size >> (8 * i)));
  }
  h.insert(h.end(), 4, 0);
  return h;
}

struct ErrorCase {
  const char* name;
  // A function and not ready bytes, so that the stream is built while its own test runs and a
  // failed EXPECT in end_test counts for that test.
  std::vector<uint8_t> (*stream)();
};

std::vector<uint8_t> cut_short() {
  std::vector<uint8_t> s = board::read_file(firmware + "/image/tavrook.lzma");
  // Keeps the header and half of the coded data. The header still promises the full size, so the
  // decoder runs out of input before its output is complete.
  s.resize(13 + (s.size() - 13) / 2);
  return s;
}

std::vector<uint8_t> distance_too_far() {
  // These are lc, lp and pb, and they have to match the properties byte in the header: 3 + 9 * (0
  // + 5 * 2) = 93 = 0x5d.
  op_encoder e(3, 0, 2);
  e.literals("abcd");
  e.match(5, 4);  // one byte before the first
  e.literals("efgh");
  // The size counts 4 literals, 4 matched bytes and 4 more literals, so the output is not yet
  // complete when the decoder reaches the bad match.
  std::vector<uint8_t> s = stream_header(0x5d, 12);
  const std::vector<uint8_t> data = e.finish();
  s.insert(s.end(), data.begin(), data.end());
  return s;
}

// Output complete, but the range decoder's end test finds the range below
// 2^24 with no byte left.
std::vector<uint8_t> end_test() {
  op_encoder e(1, 2, 2);
  std::string text = "Tavrook";
  // Writes the text once, then goes on letter by letter until a literal leaves the range below
  // 2^24. The cap ends the loop if that does not happen, and the EXPECT_LT below then fails.
  for (size_t i = 0; (i < text.size() || e.range() >= (1u << 24)) && i < 100000; ++i) {
    e.literal(uint8_t(text[i % text.size()]));
  }
  EXPECT_LT(e.range(), 1u << 24);
  // An LZMA decoder refills its range only before the next bit, so the byte that this last small
  // range calls for is not yet among those needed. Cutting the data to this count leaves the end
  // test without it.
  const size_t need = e.marks().back().need;
  std::vector<uint8_t> data = e.finish();
  data.resize(need);
  std::vector<uint8_t> s = stream_header(0x6d, uint32_t(e.output().size()));
  s.insert(s.end(), data.begin(), data.end());
  return s;
}

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class DataError : public testing::TestWithParam<ErrorCase> {};

TEST_P(DataError, HaltsAfterFailedWithinItsRanges) {
  const ErrorCase& c = GetParam();
  const std::string exe = executable_for(c.name, c.stream());
  const Build b(exe, firmware + "/board/demo_kernel.elf");
  board::Options o = b.strict();
  o.allowed.pop_back();  // no kernel runs
  // The copy brings along the bytes between the stream and loader_state, so a read here means that
  // the decoder ran past its input.
  o.watches = {{b.payload_end, b.state}};
  const board::Result r = board::run(b.exe, o);

  ASSERT_EQ(r.stop, board::Stop::endless_loop) << board::summary(r);
  EXPECT_EQ(r.console, wire(data_error));
  EXPECT_TRUE(r.uart_idle);
  EXPECT_EQ(r.watches[0].reads, 0u) << "read past the end of the stream";
}

INSTANTIATE_TEST_SUITE_P(Boots, DataError,
                         testing::Values(ErrorCase{"CutShort", cut_short},
                                         ErrorCase{"DistanceTooFar", distance_too_far},
                                         ErrorCase{"EndTest", end_test}),
                         [](const testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

}  // namespace
