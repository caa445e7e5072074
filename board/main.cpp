// board: boots an executable on the emulated board; the serial console goes
// to standard output, one summary line to standard error.
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "board/loader_ranges.h"
#include "host/command_line.h"
#include "host/files.h"
#include "loader/memory_map.h"

namespace {

constexpr int exit_bad_use = 64;

void print_help() {
  const board::Options defaults;
  std::printf(
      "usage: board [options] EXECUTABLE\n"
      "Loads the executable's one segment, enters it with a0-a3 and Status set, and runs\n"
      "until a break, an endless loop, the instruction budget or a fault.\n"
      "\n"
      "  --args A0,A1,A2,A3    the argument registers (default 0,0,0,0)\n"
      "  --status VALUE        Status at entry (default 0x%08x)\n"
      "  --budget N            stop after N instructions (default %s)\n"
      "  --strict              stop when the loader touches memory outside its ranges; the\n"
      "                        started kernel may also use all up to the loader's link base\n"
      "  --cache-log FILE      write every cache and sync instruction to FILE\n"
      "  --count-routine NAME  count the instructions of that loader routine's first call\n"
      "  --help                show this text\n"
      "\n"
      "--strict and --count-routine read NAME.loader.elf beside the executable NAME.elf.\n"
      "Exit status: 0 break, 2 endless loop, 3 budget, 4 fault or exception,\n"
      "%d bad use, bad input or output that cannot be written.\n",
      defaults.status, std::to_string(defaults.budget).c_str(), exit_bad_use);
}

struct Request {
  board::Options options;
  std::string executable;
  std::optional<std::string> cache_log, routine;
  bool strict = false;
  bool help = false;
};

// Splits at the commas and takes exactly four numbers; parse_number gets the full 32-bit range as
// its limits.
std::array<uint32_t, 4> parse_args(const std::string& text) {
  std::array<uint32_t, 4> args;
  size_t from = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const size_t comma = text.find(',', from);
    // A comma must be missing at the last value and only there. "1,2,3" fails at the third value,
    // which has no comma, and "1,2,3,4,5" fails at the fourth, which has one.
    if ((comma == std::string::npos) != (i == args.size() - 1)) throw UsageError("--args takes four values");
    // For the last value comma is npos, and substr cuts the huge length down to the rest of the
    // text.
    args[i] = parse_number("--args", text.substr(from, comma - from), 0, UINT32_MAX);
    from = comma + 1;
  }
  return args;
}

Request parse(CommandLine line) {
  Request request;
  while (!line.done()) {
    const std::string word = line.word();
    if (word == "--help") {
      // Parsing goes on after --help, so a later unknown option is still an error. The flag only
      // lifts the need for an executable.
      request.help = true;
    } else if (word == "--args") {
      request.options.args = parse_args(line.value(word));
    } else if (word == "--status") {
      request.options.status = line.number(word, 0, UINT32_MAX);
    } else if (word == "--budget") {
      request.options.budget = line.number(word, 0, UINT64_MAX);
    } else if (word == "--strict") {
      request.strict = true;
    } else if (word == "--cache-log") {
      request.cache_log = line.value(word);
    } else if (word == "--count-routine") {
      request.routine = line.value(word);
    } else if (word[0] == '-') {
      throw UsageError("unknown option " + word + " (see board --help)");
    } else if (request.executable.empty()) {
      request.executable = word;
    } else {
      throw UsageError("one executable only");
    }
  }
  if (request.executable.empty() && !request.help) throw UsageError("no executable given (see board --help)");
  return request;
}

// The kernel's zero-initialised data lies behind its image, and only the kernel knows how far.
void allow_started_kernel_its_room(const board::Snapshot& now) {
  // An executable may itself start at KERNEL_LOAD_ADDRESS. With no instruction executed yet, the
  // arrival is the board's own entry and not a loader starting its kernel, so nothing is widened.
  const bool is_boot_monitors_jump = now.instructions == 0;
  // The second test skips the widening when one allowed range already covers the whole size limit.
  if (!is_boot_monitors_jump && !now.memory.allows(KERNEL_LOAD_ADDRESS, KERNEL_SIZE_LIMIT)) {
    now.memory.allow({KERNEL_LOAD_ADDRESS, LOADER_LINK_BASE});
  }
}

bytes cache_log(const std::vector<board::Event>& events) {
  std::string text;
  for (const board::Event& e : events) {
    if (e.kind == board::Event::sync) text += hex(e.pc) + " sync\n";
    if (e.kind == board::Event::cache) {
      // substr(6) drops the first six characters of the hex text, leaving the low digits of the
      // value.
      text += hex(e.pc) + " cache 0x" + hex(e.value).substr(6) + " " + hex(e.address) + "\n";
    }
  }
  return to_bytes(text);
}

// Reads and checks its inputs first, then runs the board, then writes the log and the summary. The
// log is written however the run ended, so a faulting run leaves one too.
int boot(Request request) {
  board::Options& options = request.options;
  const Elf executable = Elf::read(request.executable);
  // Only the last extension is replaced: demo.elf gives demo.loader.elf in the same directory. The
  // file is read only for --strict and --count-routine.
  const std::string link_path = std::filesystem::path(request.executable).replace_extension(".loader.elf");
  if (request.strict) {
    // The segment's own address is the right load address here, because options.load_address stays
    // empty and board::run then falls back to the same value.
    options.allowed = board::loader_ranges(executable, Elf::read(link_path), executable.segment.vaddr);
    // The ranges cover the kernel's image only, so this probe widens them at the moment when the
    // kernel is entered.
    options.probes = {{KERNEL_LOAD_ADDRESS, allow_started_kernel_its_room}};
  }
  if (request.routine) options.count_routine = Elf::read(link_path).symbol(*request.routine);
  // Called ahead of the run, so an error that it raises does not cost a whole emulation.
  if (request.cache_log) check_output_path(*request.cache_log, {request.executable, link_path});
  // Events are needed for the log alone; without one, tracing stays off and result.events stays
  // empty.
  options.trace = request.cache_log.has_value();
  options.on_console = [](uint8_t byte) {
    std::putchar(byte);
    // Flushed byte by byte, so the console appears as it is sent and comes before the summary
    // line.
    std::fflush(stdout);
  };

  const board::Result result = board::run(executable, options);
  // putchar's result is not looked at for each byte; the stream's error flag stays set, so one
  // test after the run covers them all.
  if (std::ferror(stdout)) throw std::runtime_error("cannot write the console to standard output");
  if (request.cache_log) write_file(*request.cache_log, cache_log(result.events));
  std::fprintf(stderr, "board: %s\n", board::summary(result).c_str());
  switch (result.stop) {
    case board::Stop::break_instruction: return 0;
    case board::Stop::endless_loop: return 2;
    case board::Stop::budget: return 3;
    // Stray accesses, UART faults and exceptions share this status. The summary line tells them
    // apart.
    default: return 4;
  }
}

}  // namespace

int main(int argc, char** argv) try {
  const Request request = parse({argc, argv});
  // --help wins even when an executable is given as well, and then nothing is booted.
  if (!request.help) return boot(request);
  print_help();
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "board: %s\n", error.what());
  return exit_bad_use;
}
