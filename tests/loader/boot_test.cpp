// Whole boots of the real executable on the emulated board. The emulator has
// no caches and no pipeline, so a kernel that runs proves little: these tests
// hold the loader to the order and the values that the hardware needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/stream_header.h"
#include "tests/support/boots.h"
#include "tests/support/cases.h"

namespace {

using board::Event;
using Args = std::array<uint32_t, 4>;

// What the demo kernel reports when it was handed these values.
std::string kernel_report(const Args& a, uint32_t sp, uint32_t status) {
  // k0 is 3 whatever config_k0 the board was entered with, because the loader writes 3 into
  // Config's low three bits before the kernel runs.
  return "Demo kernel: running\r\na0=" + hex(a[0]) + " a1=" + hex(a[1]) + " a2=" + hex(a[2]) + " a3=" + hex(a[3]) +
         " sp=" + hex(sp) + " status=" + hex(status) + " k0=00000003\r\n" + "Demo kernel: checksum good\r\n";
}

// The half-open range that the kernel clears for itself. Strict mode counts these stores as stray
// unless a test adds the range to the allowed ones.
board::Range zeroed_data_of(const std::string& kernel) {
  const Elf elf = Elf::read(demo_kernels + kernel + ".elf");
  return {elf.symbol("bss_start"), elf.symbol("bss_end")};
}

// --- the story of a run: its events in order, runs of them joined ----------

std::string span(const std::string& what, uint32_t begin, uint32_t end) {
  return what + " " + hex(begin) + "-" + hex(end);
}

std::string cp0(uint32_t number, uint32_t value) { return "cp0 " + std::to_string(number) + " = " + hex(value); }

// A walk gives each line the data-cache operation 0x15, then the
// instruction-cache operation 0x10. Loads are left out.
Words story(std::vector<Event> events) {
  // Loads have to go before the joining below: one between two adjacent stores would otherwise
  // split their run into two lines.
  events.erase(std::remove_if(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::load; }),
               events.end());
  // The bounds check lets the cache case ask about i + 1 at the last event: the answer is then
  // false.
  const auto is = [&](size_t i, Event::Kind kind) { return i < events.size() && events[i].kind == kind; };
  const auto is_cache = [&](size_t i, uint32_t op, uint32_t line) {
    return is(i, Event::cache) && events[i].value == op && events[i].address == line;
  };
  Words lines;
  for (size_t i = 0; i < events.size();) {
    const Event first = events[i];
    uint32_t end = first.address;
    std::string text;
    switch (first.kind) {
      case Event::console:
        for (; is(i, Event::console); ++i) text += static_cast<char>(events[i].value);
        break;
      case Event::store:
        // A store joins the run only if it starts where the previous one ended. A gap, a repeat or
        // a step backwards opens a new line, so a copy told in one line was made upwards and
        // without holes.
        for (; is(i, Event::store) && events[i].address == end; ++i) end += events[i].size;
        text = span("stores", first.address, end);
        break;
      case Event::cache:
        // Each turn takes two events and moves on by one 32-byte line. A wrong pair later in a
        // walk ends the run there, and the next turn of the outer loop reports it.
        for (; is_cache(i, 0x15, end) && is_cache(i + 1, 0x10, end); i += 2) end += 32;
        // No pair matched, so i has not moved. Returning here keeps the outer loop from running
        // forever, and the extra line makes the comparison with the expected story fail.
        if (end == first.address) return lines + Words{"cache operation out of place at " + hex(first.pc)};
        text = span("walk", first.address, end);
        break;
      default:
        // These events are not joined, so a doubled ehb or sync shows up as two lines. For a cp0
        // write, address holds the register number.
        text = first.kind == Event::sync ? "sync" : first.kind == Event::ehb ? "ehb" : cp0(first.address, first.value);
        ++i;
    }
    lines.push_back(text);
  }
  return lines;
}

// --- good boots ------------------------------------------------------------

struct GoodCase {
  const char* name;
  uint32_t load_address;
  Args args;
  // status is the value at entry, status_after the one that boot_main and the kernel must both
  // find.
  uint32_t status, status_after;
  // The low three bits of Config at entry, before the loader replaces them.
  uint32_t config_k0;
  board::Uart::Busy busy;
  bool full_size = false;
};

// The demo kernel behind a stream padded so that the loader image ends with a
// cache line's last word: a copy that falls short loses bytes of it.
Built demo_ending_on_a_line() {
  // A first build measures the gap between the payload's end and the state words, which start on a
  // line boundary. Filling the gap and one more line puts the new end on a boundary too: a gap of
  // 20 bytes gives 52 bytes of padding.
  const Built plain = demo_build();
  bytes stream = plain.stream;
  stream.resize(stream.size() + (plain.state - plain.payload_end) + 32, 0x3c);
  return carrying_stream(stream);
}

class GoodBoot : public testing::TestWithParam<GoodCase> {
 protected:
  // The order of these members matters: b and kernel choose by c, and kernel_end needs kernel's
  // size. C++ initialises them in the order of declaration.
  const GoodCase& c = GetParam();
  const Built b = c.full_size ? full_build() : demo_ending_on_a_line();
  const bytes kernel = c.full_size ? full_kernel() : demo_kernel();
  const uint32_t kernel_end = KERNEL_LOAD_ADDRESS + kernel.size();

  void expect_arguments_and_stack(const board::Snapshot& now) const {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(now.gpr[board::a0 + i], c.args[i]) << "a" << i;
    // The same value is expected at boot_main's entry and at the kernel's, so whatever boot_main
    // pushes must be popped again before the hand-off.
    EXPECT_EQ(now.gpr[board::sp], b.stack_top - 16);
    EXPECT_EQ(now.status, c.status_after);
  }

  void expect_boot_main_entry(const board::Snapshot& now) const {
    expect_arguments_and_stack(now);
    // EXPECT_TRUE on the comparison keeps gtest from printing two whole images when they differ.
    EXPECT_TRUE(now.memory.read({LOADER_LINK_BASE, b.payload_end}) == b.exe.image()) << "the image at the link base";
    EXPECT_EQ(now.memory.read({b.state, b.state + 32}), bytes(32, 0)) << "the state words";
  }

  void expect_hand_off(const board::Snapshot& now) const {
    expect_arguments_and_stack(now);
    EXPECT_TRUE(now.uart_idle) << "a character still waiting in the port";
    EXPECT_TRUE(now.memory.read({KERNEL_LOAD_ADDRESS, kernel_end}) == kernel) << "the kernel image";

    const uint32_t data = b.payload_start + 13;
    // The first two words stay where the header read left them, 13 bytes into the payload:
    // decoding does not move them. Then come lc, lp and pb, the workspace's start at stack_top,
    // and the kernel's size and load address.
    const uint32_t words[] = {b.payload_end - data, data, 1, 2, 2, b.stack_top, kernel_end - 0x80060000, 0x80060000};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(now.memory.word(b.state + 4 * i), words[i]) << "state word " << i;

    // The stack may reach at most 512 bytes below stack_top, and the 16 bytes above sp stay
    // unwritten. Both areas must still hold the fill value of untouched memory.
    for (const board::Range unused : {board::Range{b.state + 32, b.stack_top - 512}, {b.stack_top - 16, b.stack_top}}) {
      EXPECT_TRUE(now.memory.read(unused) == bytes(unused.end - unused.begin, board::Memory::fill))
          << span("the stack was written within", unused.begin, unused.end);
    }
  }

  Words expected_story(uint32_t entry_config) const {
    // The CP0 writes come before the copy and in exactly this order. Each ehb makes the writes
    // before it take effect for the instructions that follow. Config keeps its other bits, so its
    // line is computed from the value the run reported at entry.
    Words lines = {cp0(18, 0),                        // WatchLo
                   cp0(19, 0),                        // WatchHi
                   cp0(13, 0),                        // Cause
                   cp0(12, c.status_after),           // Status
                   "ehb",                             //
                   cp0(16, (entry_config & ~7) | 3),  // Config
                   cp0(9, 0),                         // Count
                   cp0(11, 0),                        // Compare
                   "ehb"};
    // Entered at the link base, the loader already lies where it runs, and no copy or walk may
    // appear. Elsewhere the copied code must be written back from the data cache before
    // instructions are fetched from it.
    if (c.load_address != LOADER_LINK_BASE) {
      lines = lines + Words{span("stores", LOADER_LINK_BASE, b.state), span("walk", LOADER_LINK_BASE, b.state), "sync"};
    }
    // The kernel must be stored in one unbroken upward run before "done!" and walked before the
    // jump. The walk's end is rounded up to a line: 0x8006007b becomes 0x80060080. The last
    // message and the kernel's report form one line, so no recorded event may fall between them.
    return lines +
           Words{wire(banner + attribution + "Decompressing kernel... "),
                 span("stores", KERNEL_LOAD_ADDRESS, kernel_end), wire("done!\n"),
                 span("walk", KERNEL_LOAD_ADDRESS, (kernel_end + 31) & ~31),
                 wire("Starting kernel at 80060000...\n\n") + kernel_report(c.args, b.stack_top - 16, c.status_after)};
  }
};

TEST_P(GoodBoot, DoesEveryStepInOrder) {
  board::Options o = strict(b, c.load_address);
  o.allowed.push_back(zeroed_data_of(c.full_size ? "demo_kernel_full" : "demo_kernel"));
  o.args = c.args;
  o.status = c.status;
  o.config_k0 = c.config_k0;
  o.uart_busy = c.busy;
  // The first watch ends at the state words, so stores to them stay out of the story.
  o.store_watches = {{LOADER_LINK_BASE, b.state}, {KERNEL_LOAD_ADDRESS, kernel_end}};
  Words visits;
  o.probes = {{b.link.symbol("boot_main"),
               [&](const board::Snapshot& now) {
                 visits.push_back("boot_main");
                 expect_boot_main_entry(now);
               }},
              {KERNEL_LOAD_ADDRESS, [&](const board::Snapshot& now) {
                 // Cases loaded at 0x80060000 enter the loader at the very address where the
                 // kernel will start, so this probe also fires before the first instruction.
                 // Without the return, the hand-off checks would run against a board that has done
                 // nothing yet.
                 if (now.instructions == 0) return;  // the boot monitor's jump
                 visits.push_back("kernel");
                 expect_hand_off(now);
               }}};
  board::Result r = board::run(b.exe, o);

  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  ASSERT_EQ(r.entry_config & 7, c.config_k0);
  // Each name once and in this order: a second pass through boot_main or a restarted kernel would
  // add an entry.
  EXPECT_EQ(visits, (Words{"boot_main", "kernel"}));
  EXPECT_EQ(story(std::move(r.events)), expected_story(r.entry_config));
}

// Between status and status_after, bit 28 is set, the low five bits are cleared and the rest is
// kept: 0x0040ff1f becomes 0x1040ff00.
const GoodCase good_cases[] = {
    {"ResetState", 0x80060000, {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210}, 0x00400004, 0x10400000, 2, {}},
    {"ErlExlIeSet", 0x80060000, {0xffffffff, 0, 0x80000000, 0x7fffffff}, 0x0040ff1f, 0x1040ff00, 7, {}},
    {"BusyUart", 0x80060000, {1, 2, 3, 4}, 0x00400007, 0x10400000, 3, {3, 2}},
    {"AtTheLinkBase", 0x81800000, {5, 6, 7, 8}, 0x00000000, 0x10000000, 4, {}},
    {"AboveTheLinkBase", high_load_address, {9, 10, 11, 12}, 0x00400004, 0x10400000, 2, {}},
    {"FullSize", 0x80060000, {0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3}, 0x00400004, 0x10400000, 2, {}, true},
};
INSTANTIATE_TEST_SUITE_P(Boots, GoodBoot, testing::ValuesIn(good_cases), ByName());

TEST(Header, IsReadByThirteenCallsAndLzmaProbsByNothing) {
  const Built b = demo_build();
  board::Options o = strict(b);
  const uint32_t lzma_probs = b.link.symbol("lzma_probs");
  o.load_watches = {{b.payload_start, b.payload_start + 13}, {lzma_probs, lzma_probs + 4}};
  // The kernel is walked only after it is decoded, so the watches and the call count cover the
  // decoding as well as the header read.
  o.stop_at = b.link.symbol("cache_flush_range");
  int calls = 0;
  o.probes = {{b.link.symbol("payload_next_byte"), [&](const board::Snapshot&) { ++calls; }}};
  const board::Result r = board::run(b.exe, o);

  ASSERT_EQ(r.stop, board::Stop::arrived) << board::summary(r);
  EXPECT_EQ(calls, 13);
  const std::vector<Event> loads = events_of(r, Event::load);
  // Both watches feed this list: a single load of lzma_probs would make it 14. With the addresses
  // checked below, each header byte is read once and in order.
  ASSERT_EQ(loads.size(), 13u);
  for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(loads[i].address, b.payload_start + i);
}

// Without the demo kernel's zero-initialised data among the ranges, its clear
// loop is the first stray (entered at the link base, so that the load range
// does not cover it).
TEST(StrictMode, NamesTheStrayAccessAndItsInstruction) {
  const Built b = demo_build();
  const board::Result r = board::run(b.exe, strict(b, LOADER_LINK_BASE));
  ASSERT_EQ(r.stop, board::Stop::stray_access) << board::summary(r);
  EXPECT_EQ(r.address, zeroed_data_of("demo_kernel").begin);
  // The top six bits of a MIPS instruction are its opcode, and 0x2b is sw. The board must stop
  // with pc still on the instruction that strayed.
  EXPECT_EQ(r.memory.word(r.pc) >> 26, 0x2bu) << "a store word at " << hex(r.pc);
  EXPECT_EQ(r.console, wire(good_boot));
}

// The command knows no kernel's zero-initialised data, so it allows a started
// kernel all the room below the link base.
TEST(StrictMode, CommandLetsTheKernelUseItsRoom) {
  // The page byte becomes the address's top byte. 0x81000000 lies below the link base 0x81800000,
  // so the store passes and the break ends the run with status 0; 0x83000000 lies above it and
  // gives 4.
  for (const auto& [page, status] : {std::pair<uint8_t, int>{0x81, 0}, {0x83, 4}}) {
    const TempDir dir;
    const Built b = carrying_kernel({0x3c, 0x08, page, 0x00,    // lui t0, page << 8
                                     0xad, 0x00, 0x00, 0x00,    // sw zero, 0(t0)
                                     0x00, 0x00, 0x00, 0x0d});  // break
    write_file(dir / "k.elf", b.exe.file);
    write_file(dir / "k.loader.elf", b.link.file);
    const Ran ran = run_program({BUILD_DIR "/bin/board", "--strict", dir / "k.elf"});
    EXPECT_EQ(ran.status, status) << ran;
  }
}

// The demo kernel's own check is not vacuous.
TEST(DemoKernel, ReportsAChangedByte) {
  bytes kernel = demo_kernel();
  // The changed letter is part of a text that the kernel prints, so the kernel still runs, and
  // both the message and the checksum show the change. at() throws if the text is not found.
  kernel.at(to_text(kernel).find("running")) = 'R';
  const board::Result r = board::run(carrying_kernel(kernel).exe, board::Options{});
  ASSERT_EQ(r.stop, board::Stop::break_instruction) << board::summary(r);
  EXPECT_EQ(r.console.find(wire(good_boot) + "Demo kernel: Running\r\n"), 0u);
  EXPECT_EQ(r.console.substr(r.console.rfind("Demo")), "Demo kernel: checksum bad\r\n");
}

// --- refused headers -------------------------------------------------------

struct HeaderCase {
  const char* name;
  uint8_t properties;
  uint64_t size;
};

class RefusedHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(RefusedHeader, HaltsWithoutDecoding) {
  // A hundred bytes follow the header, so a loader that went on to decode would have data to read
  // and would trip the load watch.
  const Built b = carrying_stream(stream_header{GetParam().properties, 0, GetParam().size}.followed_by(bytes(100)));
  board::Options o = strict(b);
  o.load_watches = {{b.payload_start + 13, b.payload_end}};
  o.store_watches = {{KERNEL_LOAD_ADDRESS, LOADER_LINK_BASE}};
  o.uart_busy.after = 1;
  const board::Result r = board::run(b.exe, o);

  // The refusal ends in a loop without exit, which the board recognises and reports as its own
  // kind of stop.
  ASSERT_EQ(r.stop, board::Stop::endless_loop) << board::summary(r);
  EXPECT_EQ(r.console, wire(refused));
  EXPECT_TRUE(r.uart.idle());
  EXPECT_EQ(events_of(r, Event::load).size(), 0u) << "range-coded data read";
  EXPECT_EQ(events_of(r, Event::store).size(), 0u) << "kernel range written";
}

// Each row has one fault: the bad properties come with a valid size of 100, the bad sizes with the
// valid byte 0x6d.
const HeaderCase refused_headers[] = {{"Properties225", 225, 100},
                                      {"Properties255", 255, 100},
                                      {"SizeZero", 0x6d, 0},
                                      {"SizeAllOnes", 0x6d, 0xffffffff},
                                      {"SizeAboveLinkBase", 0x6d, 24772609}};
INSTANTIATE_TEST_SUITE_P(Boots, RefusedHeader, testing::ValuesIn(refused_headers), ByName());

}  // namespace
