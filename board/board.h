// The emulated board: a big-endian MIPS32r2 core (Unicorn's 74Kf model), RAM
// and the console UART. It plays the boot monitor: it loads an executable's
// one segment, enters it with a0-a3, and runs until something ends the run.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/memory.h"
#include "board/trace.h"
#include "board/uart.h"
#include "host/elf.h"

namespace board {

using Registers = std::array<uint32_t, 32>;
enum Register { a0 = 4, sp = 29 };

// The board right before an instruction runs.
struct Snapshot {
  Registers gpr;
  uint32_t status;
  uint64_t instructions;  // executed so far
  bool uart_idle;
  Memory& memory;
};

struct Probe {
  uint32_t pc;
  std::function<void(const Snapshot&)> on_arrival;
};

struct Options {
  // What the boot monitor does and leaves.
  std::optional<uint32_t> load_address;  // default: the segment's own address
  std::array<uint32_t, 4> args{};
  uint32_t status = 0x00400004;  // as after reset: BEV and ERL
  uint32_t config_k0 = 2;        // as after reset: uncached
  Uart::Busy uart_busy;

  // What ends the run.
  std::vector<Range> allowed = {Memory::cached, Memory::uncached};
  uint64_t budget = 10'000'000'000;  // twice what the largest incompressible kernel takes
  std::optional<uint32_t> stop_at;

  // What is observed.
  bool trace = false;                              // fills Result::events
  std::vector<Range> load_watches, store_watches;  // where these accesses are events
  std::vector<Probe> probes;
  std::optional<uint32_t> count_routine;    // from its first entry to its return
  std::function<void(uint8_t)> on_console;  // each byte as it is sent
};

enum class Stop {
  break_instruction,
  endless_loop,  // back at an instruction with nothing changed
  budget,
  arrived,       // at Options::stop_at
  stray_access,  // outside the allowed ranges
  uart_fault,
  exception,
};

struct Result {
  Stop stop = Stop::exception;
  std::string why;       // one line
  uint32_t pc = 0;       // the instruction that ended the run
  uint32_t address = 0;  // of a stray access or port fault
  uint64_t instructions = 0;
  std::optional<uint64_t> routine_instructions;
  uint32_t entry_config = 0;  // Config as the executable found it
  std::string console;
  std::vector<Event> events;
  Uart uart{{}};
  Memory memory;
};

// Throws std::runtime_error for a bad set-up, never for what the code does.
Result run(const Elf& executable, const Options& options);

// One line for logs: stop reason, pc, instruction counts.
std::string summary(const Result& result);

}  // namespace board
