// The emulated board: a big-endian MIPS32r2 core (Unicorn's 74Kf model) with
// RAM from physical 0 and the console UART at physical 0x18020000. The board
// plays the boot monitor: it loads an executable's one segment, enters it with
// a0-a3 and a chosen Status, and runs until something ends the run.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace board {

constexpr uint32_t uart_base = 0x18020000;  // physical
constexpr uint32_t uart_thr = 0x00;
constexpr uint32_t uart_lsr = 0x14;
constexpr uint32_t lsr_ready = 0x60;  // holding register and transmitter empty
constexpr uint32_t lsr_busy = 0x00;

// [begin, end) of virtual addresses in the two unmapped segments (or
// physical addresses below 0x20000000).
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
};

inline uint32_t physical(uint32_t address) {
  return address & 0x1fffffff;
}

struct Elf {
  uint32_t entry = 0;
  uint32_t vaddr = 0;   // the one loadable segment
  uint32_t offset = 0;  // its place in the file
  uint32_t filesz = 0;
  uint32_t memsz = 0;
  std::map<std::string, uint32_t> symbols;
};

// Parses an ELF32 big-endian MIPS file; throws std::runtime_error when it is
// not one or when it has other than one loadable segment.
Elf parse_elf(const std::vector<uint8_t>& file);
std::vector<uint8_t> read_file(const std::string& path);

// What the loader and its kernel may touch, taken from the loader link's
// symbols and the carried stream's header: the load range (as long as
// startup's copy), the kernel range, and the link range up to the end of the
// probability workspace. A refused properties byte gets no workspace, a
// refused size no kernel range.
std::vector<Range> loader_ranges(const std::vector<uint8_t>& executable, const Elf& loader_link,
                                 uint32_t load_address);

struct Options {
  uint32_t ram_size = 64u << 20;
  uint8_t ram_fill = 0xa5;  // what RAM holds before the segment is loaded
  std::array<uint32_t, 4> args{};
  uint32_t status = 0x00400004;  // as after reset: BEV and ERL
  std::optional<uint32_t> load_address;  // default: the segment's own address
  bool strict = false;
  std::vector<Range> allowed;  // strict mode: all that is mapped besides the UART
  uint64_t budget = 4'000'000'000ull;
  uint32_t uart_busy_before = 0;  // status reads answered busy before the first store
  uint32_t uart_busy_after = 0;   // and after each store
  bool record_cache = false;      // every cache and sync instruction
  std::vector<uint32_t> snapshot_pcs;
  std::vector<Range> watches;  // counts the reads and writes that reach them
  // Instructions from the first block that starts at from to the next block
  // that starts at to.
  std::optional<std::pair<uint32_t, uint32_t>> count_between;
  // Instructions from a routine's first entry until it returns to its caller.
  std::optional<uint32_t> count_routine;
  std::function<void(uint8_t)> on_console;  // each byte as it is sent
};

enum class Stop {
  break_instruction,  // a break instruction
  endless_loop,  // the same block again with the same registers, nothing sent
  budget,        // the instruction budget ran out
  stray_access,  // an access outside the mapped memory
  uart_fault,    // an access to the port other than the two allowed ones
  exception,     // any other processor exception
};
const char* stop_name(Stop stop);

struct CacheEvent {
  uint32_t pc = 0;
  int32_t op = 0;  // the cache operation, or -1 for sync
  uint32_t address = 0;
};

struct Snapshot {
  uint32_t pc = 0;
  std::array<uint32_t, 32> gpr{};
  uint32_t hi = 0, lo = 0, status = 0;
  uint64_t instructions = 0;  // executed before this one
  bool uart_idle = true;      // no character waiting in the port
};

struct WatchCount {
  uint64_t reads = 0;
  uint64_t writes = 0;
};

struct Result {
  Stop stop = Stop::exception;
  std::string why;       // one line
  uint32_t pc = 0;       // the instruction that ended the run
  uint32_t address = 0;  // for stray accesses and port faults
  uint64_t instructions = 0;
  std::string console;      // the low byte of every word stored to the port
  uint64_t status_reads = 0;
  bool uart_idle = true;    // the last store was followed by a ready status read
  std::vector<CacheEvent> cache_events;
  std::vector<Snapshot> snapshots;  // every hit of a snapshot pc, up to 64
  std::vector<WatchCount> watches;
  std::optional<uint64_t> counted;          // count_between
  std::optional<uint64_t> routine_counted;  // count_routine
  std::vector<uint8_t> ram;                 // memory as the run left it

  // A word or byte of RAM as the run left it, by virtual address.
  uint32_t word(uint32_t address) const;
  uint8_t byte(uint32_t address) const { return ram.at(physical(address)); }
};

// Runs the executable; throws std::runtime_error for a bad set-up (bad ELF,
// ranges outside RAM), never for what the code does.
Result run(const std::vector<uint8_t>& executable, const Options& options);

// One line for logs: stop reason, pc, instruction count.
std::string summary(const Result& result);

}  // namespace board
