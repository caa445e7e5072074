// The emulated board itself, on small hand-assembled programs: what it
// reports about the port, stray accesses, loops, exceptions and cache
// instructions, so that a boot that passes means what it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/board.h"
#include "host/files.h"
#include "tests/support/cases.h"
#include "tests/support/programs.h"

namespace {

// Runs tiny MIPS programs on the emulated board and checks how and where a run stopped and what it
// left in the console, counters and event list. The op helpers encode instructions as words,
// program() wraps the words in an ELF image loaded at base, and board::run executes it under the
// given options. An expected program counter is therefore base plus four times the instruction's
// index. The last test runs the built board command on files instead.
constexpr uint32_t base = 0x80060000;

// Just enough of an assembler.
namespace op {
// The mask keeps a negative immediate out of the register fields: -3 arrives as 0xfffffffd and
// goes in as 0xfffd.
uint32_t i(uint32_t code, uint32_t rs, uint32_t rt, uint32_t imm) {
  return code << 26 | rs << 21 | rt << 16 | (imm & 0xffff);
}
uint32_t lui(uint32_t rt, uint32_t imm) { return i(0x0f, 0, rt, imm); }
uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i(0x0d, rs, rt, imm); }
uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i(0x0c, rs, rt, imm); }
uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i(0x09, rs, rt, uint32_t(imm)); }
uint32_t lw(uint32_t rt, int32_t off, uint32_t rs) { return i(0x23, rs, rt, uint32_t(off)); }
uint32_t lbu(uint32_t rt, int32_t off, uint32_t rs) { return i(0x24, rs, rt, uint32_t(off)); }
uint32_t sw(uint32_t rt, int32_t off, uint32_t rs) { return i(0x2b, rs, rt, uint32_t(off)); }
uint32_t sb(uint32_t rt, int32_t off, uint32_t rs) { return i(0x28, rs, rt, uint32_t(off)); }
uint32_t cache(uint32_t which, int32_t off, uint32_t rs) { return i(0x2f, rs, which, uint32_t(off)); }
// A branch counts words from its delay slot, the instruction after it: at index 2, -3 leads to 3 -
// 3 = 0.
uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) { return i(0x04, rs, rt, uint32_t(words)); }
uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) { return i(0x05, rs, rt, uint32_t(words)); }
uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x24; }
constexpr uint32_t nop = 0, sync = 0x0f, brk = 0x0d, syscall = 0x0c;
constexpr uint32_t t0 = 8, t1 = 9, t2 = 10;
}  // namespace op

// An ELF32 big-endian MIPS executable with one segment at base.
Elf program(const std::vector<uint32_t>& words) {
  const uint32_t offset = 0x100, size = uint32_t(words.size() * 4);
  bytes f(offset + size, 0);
  const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 2, 1};
  std::copy(std::begin(ident), std::end(ident), f.begin());
  // The halfword fields are big-endian and already zero, so setting the odd, low byte is enough
  // for these small values.
  f[17] = 2;  // executable
  f[19] = 8;  // MIPS
  put_be(f, 20, 4, 1);
  put_be(f, 24, 4, base);
  put_be(f, 28, 4, 52);
  f[41] = 52;
  f[43] = 32;
  f[45] = 1;
  f[47] = 40;
  put_be(f, 52, 4, 1);  // PT_LOAD
  put_be(f, 56, 4, offset);
  put_be(f, 60, 4, base);
  put_be(f, 64, 4, base);
  put_be(f, 68, 4, size);
  put_be(f, 72, 4, size);
  put_be(f, 76, 4, 5);
  put_be(f, 80, 4, 0x1000);
  for (size_t i = 0; i < words.size(); ++i) {
    put_be(f, offset + 4 * i, 4, words[i]);
  }
  return Elf(f);
}

// Waits for the port, stores t1, waits again.
std::vector<uint32_t> send_t1() {
  using namespace op;
  // Needs the port's address in t0 and overwrites t2. The branch goes back to the status load
  // while bit 0x20 is clear; the nop fills its delay slot, where the store would run even on a
  // busy status.
  return {lw(t2, 0x14, t0), andi(t2, t2, 0x20), beq(t2, 0, -3), nop, sw(t1, 0, t0),
          lw(t2, 0x14, t0), andi(t2, t2, 0x20), beq(t2, 0, -3), nop};
}

struct FaultCase {
  const char* name;
  std::vector<uint32_t> words;  // after lui t0, 0xb802 and li t1, 'A'
  board::Stop stop;
  uint32_t address;
  uint32_t pc_index;  // of the instruction that faults
};

class Faults : public testing::TestWithParam<FaultCase> {};

// Two setup words come before the case's own, so pc_index 1 means word 3, at base + 12. The
// closing break gives a fault that goes unreported a different stop. The console must stay empty
// even where the case stores 'A' to the port.
TEST_P(Faults, AreNamedWithAddressAndInstruction) {
  using namespace op;
  const FaultCase& c = GetParam();
  std::vector<uint32_t> words = {lui(t0, 0xb802), ori(t1, 0, 'A')};
  words.insert(words.end(), c.words.begin(), c.words.end());
  words.push_back(brk);
  const board::Result r = board::run(program(words), board::Options{});
  EXPECT_EQ(r.stop, c.stop) << board::summary(r);
  EXPECT_EQ(r.address, c.address) << board::summary(r);
  EXPECT_EQ(r.pc, base + 4 * (2 + c.pc_index)) << board::summary(r);
  EXPECT_EQ(r.console, "");
}

// ByteStoreToPort reads the status first, so that only the store itself can be at fault;
// StoreWithoutReadyStatus has a nop in place of that read. 0x9802 and 0xb802 are the cached and
// uncached views of one physical address. The accesses beyond RAM aim just past 64 MiB, one
// through each view.
INSTANTIATE_TEST_SUITE_P(
    Board, Faults,
    testing::Values(
        FaultCase{"ByteStoreToPort",
                  {op::lw(op::t2, 0x14, op::t0), op::sb(op::t1, 3, op::t0)},
                  board::Stop::uart_fault,
                  0xb8020003,
                  1},
        FaultCase{
            "StoreWithoutReadyStatus", {op::nop, op::sw(op::t1, 0, op::t0)}, board::Stop::uart_fault, 0xb8020000, 1},
        FaultCase{"ReadOfAnotherRegister", {op::lw(op::t2, 0x18, op::t0)}, board::Stop::uart_fault, 0xb8020018, 0},
        FaultCase{"CachedPortAccess",
                  {op::lui(op::t0, 0x9802), op::lw(op::t2, 0x14, op::t0)},
                  board::Stop::uart_fault,
                  0x98020014,
                  1},
        FaultCase{"ReadBeyondRam",
                  {op::lui(op::t2, 0x8400), op::nop, op::lw(op::t1, 8, op::t2)},
                  board::Stop::stray_access,
                  0x84000008,
                  2},
        FaultCase{"WriteBeyondRam",
                  {op::lui(op::t2, 0xa400), op::sw(op::t1, 4, op::t2)},
                  board::Stop::stray_access,
                  0xa4000004,
                  1}),
    ByName());

TEST(Board, BusyPortAndConsole) {
  using namespace op;
  std::vector<uint32_t> words = {lui(t0, 0xb802), ori(t1, 0, 'A')};
  for (uint32_t w : send_t1()) {
    words.push_back(w);
  }
  words.push_back(ori(t1, 0, 0xff80));  // only the low byte reaches the console
  for (uint32_t w : send_t1()) {
    words.push_back(w);
  }
  words.push_back(brk);
  board::Options o;
  o.uart_busy = {3, 2};
  const board::Result r = board::run(program(words), o);
  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  EXPECT_EQ(r.console, std::string("A\x80"));
  // The first byte takes 3 busy reads and a ready one, then 2 busy and a ready one after its
  // store: 7. The second finds the port ready at once and meets the 2 busy reads again after its
  // store: 4.
  EXPECT_EQ(r.uart.status_reads(), (3u + 1 + 2 + 1) + (1 + 2 + 1));
  EXPECT_TRUE(r.uart.idle());
}

// The end of an allowed range is exclusive: the load at offset 0x7f passes, and the one at 0x80,
// word 3, stops the run.
TEST(Board, ChecksAllowedRangesByTheByte) {
  using namespace op;
  const std::vector<uint32_t> words = {lui(t0, 0x8006), lbu(t1, 0x7f, t0), nop, lbu(t1, 0x80, t0), brk};
  board::Options o;
  o.allowed = {{base, base + 0x80}};
  const board::Result r = board::run(program(words), o);
  EXPECT_EQ(r.stop, board::Stop::stray_access) << board::summary(r);
  EXPECT_EQ(r.address, base + 0x80);
  EXPECT_EQ(r.pc, base + 12);
}

TEST(Board, LoopsCountsAndEndlessLoops) {
  using namespace op;
  // 100000 passes of a three-instruction loop, then break: no endless loop,
  // and every instruction counted.
  const board::Result counted = board::run(
      program({lui(t0, 1), ori(t0, t0, 0x86a0), addiu(t0, t0, -1), bne(t0, 0, -2), nop, brk}), board::Options{});
  EXPECT_EQ(counted.stop, board::Stop::break_instruction) << board::summary(counted);
  // lui and ori build 0x186a0 = 100000, a pass is addiu, bne and the delay-slot nop, and the break
  // counts too: 300003.
  EXPECT_EQ(counted.instructions, 2u + 3 * 100000 + 1);

  // The branch at index 1 targets itself and changes no register, so no pass can differ from the
  // last; the loop above changes t0 each time.
  const board::Result endless = board::run(program({nop, beq(0, 0, -1), nop}), board::Options{});
  EXPECT_EQ(endless.stop, board::Stop::endless_loop) << board::summary(endless);
  EXPECT_EQ(endless.pc, base + 4);

  // This loop would end by itself after 65536 passes, so the budget has to stop it, not the
  // endless-loop check.
  board::Options small_budget;
  small_budget.budget = 1000;
  const board::Result budget =
      board::run(program({lui(t0, 1), addiu(t0, t0, -1), bne(t0, 0, -2), nop, brk}), small_budget);
  EXPECT_EQ(budget.stop, board::Stop::budget) << board::summary(budget);
  EXPECT_LE(budget.instructions, 1000u);

  const board::Result trap = board::run(program({nop, syscall, brk}), board::Options{});
  EXPECT_EQ(trap.stop, board::Stop::exception) << board::summary(trap);
}

TEST(Board, RecordsCacheAndSyncWithTheirAddresses) {
  using namespace op;
  // Clearing the low five bits of 0x80061234 gives the line address 0x80061220, the same rounding
  // as in cache_flush_range.
  const std::vector<uint32_t> words = {lui(t0, 0x8006),
                                       ori(t0, t0, 0x1234),
                                       addiu(t1, 0, -32),
                                       and_(t0, t0, t1),
                                       cache(0x15, 0, t0),
                                       cache(0x10, 0x20, t0),
                                       sync,
                                       brk};
  board::Options o;
  o.trace = true;
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  // Fires at the first cache instruction, word 4, before it is counted: the 4 stands for words 0
  // to 3. The lambda fills seen by reference, so seen must outlive the run.
  o.probes = {{base + 16, [&](const board::Snapshot& now) { seen.emplace_back(now.gpr[t0], now.instructions); }}};
  const board::Result r = board::run(program(words), o);
  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[0].value, 0x15u);
  EXPECT_EQ(r.events[0].address, 0x80061220u);
  EXPECT_EQ(r.events[0].pc, base + 16);
  EXPECT_EQ(r.events[1].value, 0x10u);
  EXPECT_EQ(r.events[1].address, 0x80061240u);
  EXPECT_EQ(r.events[2].kind, board::Event::sync);
  EXPECT_EQ(seen, (decltype(seen){{0x80061220, 4}}));
}

TEST(BoardCommand, BadInputGetsOneLineAndChangesNothing) {
  using namespace op;
  std::vector<uint32_t> words = send_t1();
  words.insert(words.begin(), lui(t0, 0xb802));
  words.push_back(brk);
  const bytes good = program(words).file;
  bytes small_memsz = good;
  // Offset 72 holds the segment's memory size; 4 is less than its 44 bytes in the file.
  put_be(small_memsz, 72, 4, 4);
  const TempDir dir;
  write_file(dir / "good.elf", good);
  write_file(dir / "memsz.elf", small_memsz);
  // The segment reaches the end of the file, so losing one byte cuts it short.
  write_file(dir / "cut.elf", {good.begin(), good.end() - 1});

  const std::string command = BUILD_DIR "/bin/board";
  // The good file has to pass first, or the failures below could not be put down to their own
  // arguments.
  ASSERT_EQ(run_program({command, "--status", "0x0040ff1f", "good.elf"}, dir.path).status, 0);
  // These include a directory as input, a 33-bit status value and a log path in a directory that
  // does not exist. In the last line sh receives the command as $0, and writes to /dev/full fail.
  const Words bad[] = {
      {command},
      {command, "memsz.elf"},
      {command, "cut.elf"},
      {command, "."},
      {command, "--status", "0x1ffffffff", "good.elf"},
      {command, "--budget", "-1", "good.elf"},
      {command, "--args", "1,2,3", "good.elf"},
      {command, "--strict", "good.elf"},  // no loader link beside it
      {command, "--cache-log", "./good.elf", "good.elf"},
      {command, "--cache-log", "missing/log", "good.elf"},
      {"sh", "-c", "\"$0\" good.elf >/dev/full", command},
  };
  for (const Words& line : bad) {
    SCOPED_TRACE(testing::PrintToString(line));
    const Ran ran = run_program(line, dir.path);
    EXPECT_EQ(ran.status, 64) << ran;
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran;
    // Matters most for the cache log given as ./good.elf, another spelling of the input, which
    // opening the log for writing would destroy.
    EXPECT_EQ(read_file(dir / "good.elf"), good);
  }
}

}  // namespace
