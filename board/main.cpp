// board: boots an executable on the emulated board; the serial console goes
// to standard output (or a file), one summary line to standard error.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "board/board.h"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "usage: board [options] EXECUTABLE\n"
               "Loads the executable's one segment, enters it with a0-a3 and Status set, and runs\n"
               "until a break, an endless loop, the instruction budget or a fault.\n"
               "\n"
               "options:\n"
               "  --args A0,A1,A2,A3      the argument registers (default 0)\n"
               "  --status VALUE          Status at entry (default 0x00400004)\n"
               "  --load-address ADDR     load the segment here (default: its own address)\n"
               "  --ram-size BYTES        RAM from physical 0 (default 64M; K and M suffixes)\n"
               "  --fill BYTE             what RAM holds before loading (default 0xa5)\n"
               "  --strict                map only what the loader and kernel may touch, from the\n"
               "                          symbols of the loader link beside the executable\n"
               "  --loader-elf PATH       the loader link (default: EXECUTABLE with .loader.elf)\n"
               "  --allow BEGIN:END       allow one more range in strict mode (repeatable)\n"
               "  --budget N              stop after N instructions (default 4000000000)\n"
               "  --uart-busy B:A         the port is busy for B status reads before the first\n"
               "                          store and for A after each store\n"
               "  --console FILE          write the console bytes to FILE instead of stdout\n"
               "  --cache-log FILE        write every cache and sync instruction to FILE\n"
               "  --snapshot PC           print the registers each time PC is reached\n"
               "  --count-between A:B     count instructions from block A to block B\n"
               "  --count-routine PC      count instructions from PC's first entry to its return\n"
               "                          (PCs may be symbols of the loader link)\n"
               "  --help                  show this text\n"
               "\n"
               "Exit status: 0 break, 2 endless loop, 3 budget, 4 fault or exception, 64 bad use.\n");
}

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "board: %s\n", text.c_str());
  std::exit(64);
}

uint64_t number(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  uint64_t v = std::strtoull(text.c_str(), &end, 0);
  if (end == text.c_str() || errno) {
    fail("not a number: " + text);
  }
  if (*end == 'K' || *end == 'k') {
    v <<= 10, ++end;
  } else if (*end == 'M' || *end == 'm') {
    v <<= 20, ++end;
  }
  if (*end) {
    fail("not a number: " + text);
  }
  return v;
}

struct Cli {
  board::Options options;
  std::string executable, loader_elf, console_file, cache_log;
  std::vector<std::string> snapshot, between, routine;
  std::vector<std::string> allow;
  board::Elf link;
  bool have_link = false;

  void load_link() {
    if (have_link) {
      return;
    }
    std::string path = loader_elf;
    if (path.empty()) {
      path = executable;
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".elf") == 0) {
        path.resize(path.size() - 4);
      }
      path += ".loader.elf";
    }
    link = board::parse_elf(board::read_file(path));
    have_link = true;
  }

  uint32_t address(const std::string& text) {
    if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])))) {
      return uint32_t(number(text));
    }
    load_link();
    const auto it = link.symbols.find(text);
    if (it == link.symbols.end()) {
      fail("the loader link has no symbol " + text);
    }
    return it->second;
  }

  std::pair<uint32_t, uint32_t> pair(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
      fail("expected A:B, got " + text);
    }
    return {address(text.substr(0, colon)), address(text.substr(colon + 1))};
  }
};

}  // namespace

int main(int argc, char** argv) {
  Cli cli;
  board::Options& o = cli.options;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) {
      fail(std::string(argv[i]) + " needs a value");
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--args") {
      std::string v = value(i);
      for (int r = 0; r < 4; ++r) {
        const auto comma = v.find(',');
        if ((comma == std::string::npos) != (r == 3)) {
          fail("--args takes four values");
        }
        o.args[r] = uint32_t(number(v.substr(0, comma)));
        v = comma == std::string::npos ? "" : v.substr(comma + 1);
      }
    } else if (a == "--status") {
      o.status = uint32_t(number(value(i)));
    } else if (a == "--load-address") {
      o.load_address = uint32_t(number(value(i)));
    } else if (a == "--ram-size") {
      o.ram_size = uint32_t(number(value(i)));
    } else if (a == "--fill") {
      o.ram_fill = uint8_t(number(value(i)));
    } else if (a == "--strict") {
      o.strict = true;
    } else if (a == "--loader-elf") {
      cli.loader_elf = value(i);
    } else if (a == "--allow") {
      cli.allow.push_back(value(i));
    } else if (a == "--budget") {
      o.budget = number(value(i));
    } else if (a == "--uart-busy") {
      const std::string v = value(i);
      const auto colon = v.find(':');
      if (colon == std::string::npos) {
        fail("--uart-busy takes BEFORE:AFTER");
      }
      o.uart_busy_before = uint32_t(number(v.substr(0, colon)));
      o.uart_busy_after = uint32_t(number(v.substr(colon + 1)));
    } else if (a == "--console") {
      cli.console_file = value(i);
    } else if (a == "--cache-log") {
      cli.cache_log = value(i);
      o.record_cache = true;
    } else if (a == "--snapshot") {
      cli.snapshot.push_back(value(i));
    } else if (a == "--count-between") {
      cli.between.push_back(value(i));
    } else if (a == "--count-routine") {
      cli.routine.push_back(value(i));
    } else if (!a.empty() && a[0] == '-') {
      usage(stderr);
      return 64;
    } else if (cli.executable.empty()) {
      cli.executable = a;
    } else {
      fail("one executable only");
    }
  }
  if (cli.executable.empty()) {
    usage(stderr);
    return 64;
  }

  try {
    const std::vector<uint8_t> exe = board::read_file(cli.executable);
    for (const std::string& s : cli.snapshot) {
      o.snapshot_pcs.push_back(cli.address(s));
    }
    if (!cli.between.empty()) {
      o.count_between = cli.pair(cli.between.back());
    }
    if (!cli.routine.empty()) {
      o.count_routine = cli.address(cli.routine.back());
    }
    if (o.strict) {
      cli.load_link();
      const uint32_t load = o.load_address.value_or(board::parse_elf(exe).vaddr);
      o.allowed = board::loader_ranges(exe, cli.link, load);
    }
    for (const std::string& s : cli.allow) {
      const auto [begin, end] = cli.pair(s);
      o.allowed.push_back({begin, end});
    }

    FILE* console = stdout;
    if (!cli.console_file.empty()) {
      console = std::fopen(cli.console_file.c_str(), "wb");
      if (!console) {
        fail("cannot write " + cli.console_file);
      }
    }
    o.on_console = [console](uint8_t byte) {
      std::fputc(byte, console);
      if (byte == '\n' || byte == '\r') {
        std::fflush(console);
      }
    };

    const board::Result r = board::run(exe, o);
    std::fflush(console);
    if (console != stdout) {
      std::fclose(console);
    }

    if (!cli.cache_log.empty()) {
      FILE* log = std::fopen(cli.cache_log.c_str(), "w");
      if (!log) {
        fail("cannot write " + cli.cache_log);
      }
      for (const board::CacheEvent& e : r.cache_events) {
        if (e.op < 0) {
          std::fprintf(log, "%08x sync\n", e.pc);
        } else {
          std::fprintf(log, "%08x cache 0x%02x %08x\n", e.pc, e.op, e.address);
        }
      }
      std::fclose(log);
    }
    for (const board::Snapshot& s : r.snapshots) {
      std::fprintf(stderr, "board: at %08x after %llu instructions: status=%08x hi=%08x lo=%08x\n", s.pc,
                   static_cast<unsigned long long>(s.instructions), s.status, s.hi, s.lo);
      for (int g = 0; g < 32; g += 8) {
        std::fprintf(stderr, "board:  ");
        for (int k = g; k < g + 8; ++k) {
          std::fprintf(stderr, " r%-2d=%08x", k, s.gpr[k]);
        }
        std::fprintf(stderr, "\n");
      }
    }
    std::fprintf(stderr, "board: %s\n", board::summary(r).c_str());
    switch (r.stop) {
      case board::Stop::break_instruction: return 0;
      case board::Stop::endless_loop: return 2;
      case board::Stop::budget: return 3;
      default: return 4;
    }
  } catch (const std::exception& e) {
    fail(e.what());
  }
}
