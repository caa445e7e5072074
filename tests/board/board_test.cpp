// The emulated board itself, on small hand-assembled programs: what it
// reports about the port, stray accesses, loops, exceptions and cache
// instructions, so that a boot that passes means what it says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"

namespace {

constexpr uint32_t base = 0x80060000;

// Just enough of an assembler.
namespace op {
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
uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) { return i(0x04, rs, rt, uint32_t(words)); }
uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) { return i(0x05, rs, rt, uint32_t(words)); }
uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x24; }
constexpr uint32_t nop = 0, sync = 0x0f, brk = 0x0d, syscall = 0x0c;
constexpr uint32_t t0 = 8, t1 = 9, t2 = 10;
}  // namespace op

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    f[at + i] = uint8_t(v >> (24 - 8 * i));
  }
}

// An ELF32 big-endian MIPS executable with one segment at base.
std::vector<uint8_t> program(const std::vector<uint32_t>& words) {
  const uint32_t offset = 0x100, size = uint32_t(words.size() * 4);
  std::vector<uint8_t> f(offset + size, 0);
  const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 2, 1};
  std::copy(std::begin(ident), std::end(ident), f.begin());
  f[17] = 2;  // executable
  f[19] = 8;  // MIPS
  put32(f, 20, 1);
  put32(f, 24, base);
  put32(f, 28, 52);
  f[41] = 52;
  f[43] = 32;
  f[45] = 1;
  f[47] = 40;
  put32(f, 52, 1);  // PT_LOAD
  put32(f, 56, offset);
  put32(f, 60, base);
  put32(f, 64, base);
  put32(f, 68, size);
  put32(f, 72, size);
  put32(f, 76, 5);
  put32(f, 80, 0x1000);
  for (size_t i = 0; i < words.size(); ++i) {
    put32(f, offset + 4 * i, words[i]);
  }
  return f;
}

// Waits for the port, stores t1, waits again.
std::vector<uint32_t> send_t1() {
  using namespace op;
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

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public testing::TestWithParam<FaultCase> {};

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

INSTANTIATE_TEST_SUITE_P(
    Board, Faults,
    testing::Values(
        FaultCase{"ByteStoreToPort", {op::lw(op::t2, 0x14, op::t0), op::sb(op::t1, 3, op::t0)},
                  board::Stop::uart_fault, 0xb8020003, 1},
        FaultCase{"StoreWithoutReadyStatus", {op::nop, op::sw(op::t1, 0, op::t0)}, board::Stop::uart_fault,
                  0xb8020000, 1},
        FaultCase{"ReadOfAnotherRegister", {op::lw(op::t2, 0x18, op::t0)}, board::Stop::uart_fault, 0xb8020018,
                  0},
        FaultCase{"ReadBeyondRam", {op::lui(op::t2, 0x8400), op::nop, op::lw(op::t1, 8, op::t2)},
                  board::Stop::stray_access, 0x84000008, 2},
        FaultCase{"WriteBeyondRam", {op::lui(op::t2, 0xa400), op::sw(op::t1, 4, op::t2)},
                  board::Stop::stray_access, 0xa4000004, 1}),
    [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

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
  o.uart_busy_before = 3;
  o.uart_busy_after = 2;
  const board::Result r = board::run(program(words), o);
  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  EXPECT_EQ(r.console, std::string("A\x80"));
  EXPECT_EQ(r.status_reads, (3u + 1 + 2 + 1) + (1 + 2 + 1));
  EXPECT_TRUE(r.uart_idle);
}

TEST(Board, StrictModeChecksPartPagesByTheByte) {
  using namespace op;
  const std::vector<uint32_t> words = {lui(t0, 0x8006), lbu(t1, 0x7f, t0), nop, lbu(t1, 0x80, t0), brk};
  board::Options o;
  o.strict = true;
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
  EXPECT_EQ(counted.instructions, 2u + 3 * 100000 + 1);

  const board::Result endless = board::run(program({nop, beq(0, 0, -1), nop}), board::Options{});
  EXPECT_EQ(endless.stop, board::Stop::endless_loop) << board::summary(endless);
  EXPECT_EQ(endless.pc, base + 4);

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
  // The base register is worked out within the block before the cache
  // instruction runs.
  const std::vector<uint32_t> words = {lui(t0, 0x8006), ori(t0, t0, 0x1234), addiu(t1, 0, -32), and_(t0, t0, t1),
                                       cache(0x15, 0, t0),  cache(0x10, 0x20, t0), sync, brk};
  board::Options o;
  o.record_cache = true;
  o.snapshot_pcs = {base + 16};
  const board::Result r = board::run(program(words), o);
  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  ASSERT_EQ(r.cache_events.size(), 3u);
  EXPECT_EQ(r.cache_events[0].op, 0x15);
  EXPECT_EQ(r.cache_events[0].address, 0x80061220u);
  EXPECT_EQ(r.cache_events[0].pc, base + 16);
  EXPECT_EQ(r.cache_events[1].op, 0x10);
  EXPECT_EQ(r.cache_events[1].address, 0x80061240u);
  EXPECT_EQ(r.cache_events[2].op, -1);
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(r.snapshots[0].gpr[8], 0x80061220u);
  EXPECT_EQ(r.snapshots[0].instructions, 4u);
}

}  // namespace
