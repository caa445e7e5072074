// The emulated board on Unicorn. RAM is one host buffer mapped at physical 0
// (all of it, or in strict mode only the allowed ranges, page by page); the
// UART page is device memory. One block hook counts instructions, spots
// endless loops and, when asked, records cache and sync instructions.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "board/board.h"

namespace board {

namespace {

constexpr uint32_t page = 0x1000;
constexpr size_t max_snapshots = 64;
// Repetitions of one block before its registers are compared.
constexpr uint64_t loop_check = 64;

// Processor exception numbers as Unicorn's MIPS core reports them.
const char* exception_name(uint32_t n) {
  switch (n) {
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 15: return "bus error on fetch";
    case 17: return "syscall";
    case 18: return "break";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 21: return "overflow";
    case 22: return "trap";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    case 28: return "bus error on data";
    case 33: return "DSP disabled";
    default: return "processor exception";
  }
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

uint32_t field_op(uint32_t w) { return w >> 26; }
uint32_t field_rs(uint32_t w) { return (w >> 21) & 31; }
uint32_t field_rt(uint32_t w) { return (w >> 16) & 31; }
uint32_t field_rd(uint32_t w) { return (w >> 11) & 31; }
uint32_t field_funct(uint32_t w) { return w & 63; }
int32_t field_imm(uint32_t w) { return int16_t(w & 0xffff); }

bool is_cache(uint32_t w) { return field_op(w) == 0x2f; }
bool is_sync(uint32_t w) { return (w & 0xfffff83f) == 0x0000000f; }
bool is_break(uint32_t w) { return field_op(w) == 0 && field_funct(w) == 0x0d; }

// Follows one instruction over a register file in which some registers are
// known: the plain arithmetic and logic that address computations use is
// worked out, any other write makes its register unknown.
void follow(uint32_t w, uint32_t pc, std::array<uint32_t, 32>& r, uint32_t& known) {
  const uint32_t op = field_op(w), rs = field_rs(w), rt = field_rt(w), rd = field_rd(w);
  const uint32_t sa = (w >> 6) & 31, imm = uint32_t(field_imm(w)), zimm = w & 0xffff;
  auto is_known = [&](uint32_t x) { return x == 0 || (known >> x & 1); };
  auto set = [&](uint32_t x, bool ok, uint32_t v) {
    if (x == 0) {
      return;
    }
    if (ok) {
      r[x] = v;
      known |= 1u << x;
    } else {
      known &= ~(1u << x);
    }
  };
  const uint32_t a = rs ? r[rs] : 0, b = rt ? r[rt] : 0;
  const bool ka = is_known(rs), kb = is_known(rt);
  switch (op) {
    case 0x00:
      switch (field_funct(w)) {
        case 0x00: set(rd, kb, b << sa); return;
        case 0x02: set(rd, kb, b >> sa); return;
        case 0x03: set(rd, kb, uint32_t(int32_t(b) >> sa)); return;
        case 0x21: set(rd, ka && kb, a + b); return;
        case 0x23: set(rd, ka && kb, a - b); return;
        case 0x24: set(rd, ka && kb, a & b); return;
        case 0x25: set(rd, ka && kb, a | b); return;
        case 0x26: set(rd, ka && kb, a ^ b); return;
        case 0x27: set(rd, ka && kb, ~(a | b)); return;
        case 0x08: case 0x0c: case 0x0d: case 0x0f: case 0x18: case 0x19: case 0x1a: case 0x1b:
          return;  // jr, syscall, break, sync, multiply and divide
        case 0x09: set(rd, true, pc + 8); return;  // jalr
        default: set(rd, false, 0); return;
      }
    case 0x01:
      if (rt >= 0x10 && rt <= 0x13) {
        set(31, true, pc + 8);  // branch and link
      }
      return;
    case 0x02: case 0x04: case 0x05: case 0x06: case 0x07:
    case 0x14: case 0x15: case 0x16: case 0x17:
    case 0x28: case 0x29: case 0x2a: case 0x2b: case 0x2e: case 0x2f: case 0x33: case 0x39: case 0x3d:
      return;  // jumps, branches, stores, cache, pref
    case 0x03: set(31, true, pc + 8); return;
    case 0x09: set(rt, ka, a + imm); return;
    case 0x0c: set(rt, ka, a & zimm); return;
    case 0x0d: set(rt, ka, a | zimm); return;
    case 0x0e: set(rt, ka, a ^ zimm); return;
    case 0x0f: set(rt, true, zimm << 16); return;
    case 0x1c: set(rd, false, 0); return;
    case 0x1f: set(rd, false, 0); set(rt, false, 0); return;
    default: set(rt, false, 0); return;
  }
}

enum class Access { load, store };

// Bytes reached by a load or store instruction, from its base register.
bool memory_access(uint32_t w, Access* kind) {
  switch (field_op(w)) {
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
    case 0x30: case 0x31: case 0x35:
      *kind = Access::load;
      return true;
    case 0x28: case 0x29: case 0x2a: case 0x2b: case 0x2e: case 0x38: case 0x39: case 0x3d:
      *kind = Access::store;
      return true;
    default:
      return false;
  }
}

struct Board {
  uc_engine* uc = nullptr;
  const Options& options;
  Result result;
  std::vector<uint8_t> ram;
  bool stopped = false;

  // Allowed memory (strict mode), physical, merged; pages partly allowed.
  std::vector<Range> allowed;
  std::vector<bool> partial_page;

  // The block now running.
  uint32_t block = 0, block_size = 0;
  uint64_t before_block = 0;  // instructions executed before it

  // Endless-loop check.
  uint32_t last_block = 0xffffffff;
  uint64_t repeats = 0;
  std::array<uint32_t, 34> loop_regs{};
  uint64_t loop_uart = 0;
  bool loop_armed = false;

  // The port.
  uint32_t busy_left = 0;
  bool ready_seen = false;
  uint64_t uart_accesses = 0;
  uint64_t stores = 0;

  // Counting between pcs and over a routine.
  bool from_seen = false;
  uint64_t from_count = 0;
  bool routine_started = false;
  uint32_t routine_return = 0;
  uint64_t routine_start = 0;

  explicit Board(const Options& o) : options(o) {}
  ~Board() {
    if (uc) {
      uc_close(uc);
    }
  }

  void check(uc_err e, const char* what) {
    if (e != UC_ERR_OK) {
      throw std::runtime_error(std::string(what) + ": " + uc_strerror(e));
    }
  }

  bool in_ram(uint32_t address, uint32_t size) const {
    return uint64_t(physical(address)) + size <= ram.size();
  }

  uint32_t fetch(uint32_t address) const {
    const uint8_t* p = &ram[physical(address)];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }

  bool segment_address(uint32_t a) const { return a >= 0x80000000 && a < 0xc0000000; }

  uint32_t gpr(int r) {
    uint32_t v = 0;
    if (r != 0) {
      uc_reg_read(uc, UC_MIPS_REG_0 + r, &v);
    }
    return v;
  }

  void read_all(std::array<uint32_t, 34>& regs) {
    int ids[34];
    void* ptrs[34];
    for (int i = 0; i < 32; ++i) {
      ids[i] = UC_MIPS_REG_0 + i;
    }
    ids[32] = UC_MIPS_REG_HI;
    ids[33] = UC_MIPS_REG_LO;
    for (int i = 0; i < 34; ++i) {
      ptrs[i] = &regs[i];
    }
    uc_reg_read_batch(uc, ids, ptrs, 34);
  }

  void stop(Stop why, const std::string& text, uint32_t pc, uint64_t instructions) {
    if (stopped) {
      return;
    }
    stopped = true;
    result.stop = why;
    result.why = text;
    result.pc = pc;
    result.instructions = instructions;
    uc_emu_stop(uc);
  }

  // The instruction of the running block that made a data access at address:
  // the last load or store (of the right kind) whose address, worked out
  // from the registers as they are now, is that address. Falls back to the
  // block's first instruction.
  uint32_t locate(Access kind, uint32_t address) {
    uint32_t found = block;
    if (!in_ram(block, block_size)) {
      return found;
    }
    for (uint32_t pc = block; pc < block + block_size; pc += 4) {
      const uint32_t w = fetch(pc);
      Access k;
      if (!memory_access(w, &k) || k != kind) {
        continue;
      }
      const uint32_t ea = gpr(field_rs(w)) + uint32_t(field_imm(w));
      const bool same = (ea & ~3u) == (address & ~3u) || ea == address ||
                        (segment_address(ea) && segment_address(address) &&
                         (physical(ea) & ~3u) == (physical(address) & ~3u));
      if (same) {
        found = pc;
      }
    }
    return found;
  }

  uint64_t count_at(uint32_t pc) const { return before_block + (pc - block) / 4 + 1; }

  bool allowed_bytes(uint32_t address, uint32_t size) const {
    const uint32_t p = physical(address);
    for (const Range& r : allowed) {
      if (p >= r.begin && uint64_t(p) + size <= r.end) {
        return true;
      }
    }
    return false;
  }

  void stray(Access kind, uint32_t address, uint32_t size) {
    const uint32_t pc = locate(kind, address);
    result.address = address;
    stop(Stop::stray_access,
         std::string(kind == Access::load ? "stray read of " : "stray write of ") + std::to_string(size) +
             " bytes at " + hex(address) + " by the instruction at " + hex(pc),
         pc, count_at(pc));
  }

  // --- hooks -------------------------------------------------------------

  static void on_block(uc_engine*, uint64_t address, uint32_t size, void* self) {
    static_cast<Board*>(self)->block_hook(uint32_t(address), size);
  }

  void block_hook(uint32_t address, uint32_t size) {
    before_block = result.instructions;
    block = address;
    block_size = size;
    const uint32_t count = size / 4;

    if (result.instructions + count > options.budget) {
      stop(Stop::budget, "the instruction budget of " + std::to_string(options.budget) + " ran out",
           address, result.instructions);
      return;
    }

    if (!partial_page.empty() && segment_address(address)) {
      const uint32_t first = physical(address) / page, last = physical(address + size - 1) / page;
      if ((first < partial_page.size() && partial_page[first]) ||
          (last < partial_page.size() && partial_page[last])) {
        if (!allowed_bytes(address, size)) {
          result.address = address;
          stop(Stop::stray_access, "stray instruction fetch in the block at " + hex(address), address,
               result.instructions);
          return;
        }
      }
    }

    // Endless loop: the same block again with the same registers and no
    // access to the port in between.
    if (address == last_block) {
      ++repeats;
      if (loop_armed) {
        loop_armed = false;
        std::array<uint32_t, 34> now;
        read_all(now);
        if (now == loop_regs && uart_accesses == loop_uart) {
          stop(Stop::endless_loop, "endless loop in the block at " + hex(address), address,
               result.instructions);
          return;
        }
      } else if (repeats == loop_check || repeats % 65536 == 0) {
        read_all(loop_regs);
        loop_uart = uart_accesses;
        loop_armed = true;
      }
    } else {
      last_block = address;
      repeats = 0;
      loop_armed = false;
    }

    if (options.count_between) {
      const auto [from, to] = *options.count_between;
      if (from_seen && !result.counted && address == to) {
        result.counted = before_block - from_count;
      }
      if (!from_seen && address == from) {
        from_seen = true;
        from_count = before_block;
      }
    }
    if (options.count_routine) {
      if (routine_started && !result.routine_counted && address == routine_return) {
        result.routine_counted = before_block - routine_start;
      }
      if (!routine_started && address == *options.count_routine) {
        routine_started = true;
        routine_start = before_block;
        routine_return = gpr(31);
      }
    }

    if (options.record_cache && segment_address(address) && in_ram(address, size)) {
      record_cache_ops(address, size);
    }

    result.instructions += count;
  }

  void record_cache_ops(uint32_t address, uint32_t size) {
    for (uint32_t pc = address; pc < address + size; pc += 4) {
      const uint32_t w = fetch(pc);
      if (is_sync(w)) {
        result.cache_events.push_back({pc, -1, 0});
      } else if (is_cache(w)) {
        // The base register as it is when this instruction runs: the
        // registers at the block's start, followed through the ones before.
        std::array<uint32_t, 34> at_start;
        read_all(at_start);
        std::array<uint32_t, 32> regs;
        std::copy(at_start.begin(), at_start.begin() + 32, regs.begin());
        uint32_t known = 0xffffffff;
        for (uint32_t p = address; p < pc; p += 4) {
          follow(fetch(p), p, regs, known);
        }
        const uint32_t base = field_rs(w);
        if (base != 0 && !(known >> base & 1)) {
          stop(Stop::exception, "cannot follow the base register of the cache instruction at " + hex(pc), pc,
               result.instructions);
          return;
        }
        const uint32_t value = base ? regs[base] : 0;
        result.cache_events.push_back({pc, int32_t(field_rt(w)), value + uint32_t(field_imm(w))});
      }
    }
  }

  static void on_code(uc_engine*, uint64_t address, uint32_t, void* self) {
    auto* b = static_cast<Board*>(self);
    if (b->result.snapshots.size() >= max_snapshots) {
      return;
    }
    Snapshot s;
    s.pc = uint32_t(address);
    std::array<uint32_t, 34> regs;
    b->read_all(regs);
    std::copy(regs.begin(), regs.begin() + 32, s.gpr.begin());
    s.hi = regs[32];
    s.lo = regs[33];
    uc_reg_read(b->uc, UC_MIPS_REG_CP0_STATUS, &s.status);
    s.instructions = b->before_block + (s.pc - b->block) / 4;
    s.uart_idle = b->stores == 0 || b->ready_seen;
    b->result.snapshots.push_back(s);
  }

  static void on_intr(uc_engine*, uint32_t number, void* self) {
    auto* b = static_cast<Board*>(self);
    uint32_t pc = b->block;
    if (number == 18) {
      for (uint32_t p = b->block; b->in_ram(p, 4) && p < b->block + b->block_size; p += 4) {
        if (is_break(b->fetch(p))) {
          pc = p;
          break;
        }
      }
      b->stop(Stop::break_instruction, "break at " + hex(pc), pc, b->count_at(pc));
      return;
    }
    b->stop(Stop::exception,
            std::string(exception_name(number)) + " (exception " + std::to_string(number) +
                ") in the block at " + hex(b->block),
            pc, b->before_block);
  }

  static bool on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self) {
    auto* b = static_cast<Board*>(self);
    const uint32_t a = uint32_t(address);
    if (type == UC_MEM_FETCH_UNMAPPED) {
      b->result.address = a;
      b->stop(Stop::stray_access, "stray instruction fetch at " + hex(a), a, b->before_block);
    } else {
      b->stray(type == UC_MEM_WRITE_UNMAPPED ? Access::store : Access::load, a, uint32_t(size));
    }
    return false;
  }

  static void on_partial(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self) {
    auto* b = static_cast<Board*>(self);
    if (!b->allowed_bytes(uint32_t(address), uint32_t(size))) {
      b->stray(type == UC_MEM_WRITE ? Access::store : Access::load, uint32_t(address), uint32_t(size));
    }
  }

  struct WatchHook {
    Board* board;
    size_t index;
  };
  std::vector<WatchHook> watch_hooks;

  static void on_watch(uc_engine*, uc_mem_type type, uint64_t, int, int64_t, void* self) {
    auto* w = static_cast<WatchHook*>(self);
    WatchCount& c = w->board->result.watches[w->index];
    (type == UC_MEM_WRITE ? c.writes : c.reads) += 1;
  }

  void port_fault(Access kind, uint32_t offset, unsigned size, const std::string& what) {
    const uint32_t address = 0xa0000000 | (uart_base + offset);
    const uint32_t pc = locate(kind, address);
    result.address = address;
    stop(Stop::uart_fault,
         what + " (" + std::to_string(size) + "-byte " + (kind == Access::load ? "read" : "write") + " at " +
             hex(address) + ") by the instruction at " + hex(pc),
         pc, count_at(pc));
  }

  static uint64_t on_uart_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
    auto* b = static_cast<Board*>(self);
    ++b->uart_accesses;
    if (offset != uart_lsr || size != 4) {
      b->port_fault(Access::load, uint32_t(offset), size, "read of a port register other than the line status");
      return 0;
    }
    ++b->result.status_reads;
    if (b->busy_left > 0) {
      --b->busy_left;
      return lsr_busy;
    }
    b->ready_seen = true;
    return lsr_ready;
  }

  static void on_uart_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
    auto* b = static_cast<Board*>(self);
    ++b->uart_accesses;
    if (offset != uart_thr || size != 4) {
      b->port_fault(Access::store, uint32_t(offset), size, "write to a port register other than the transmitter");
      return;
    }
    if (!b->ready_seen) {
      b->port_fault(Access::store, uint32_t(offset), size, "store to the transmitter without a ready status");
      return;
    }
    const auto byte = uint8_t(value & 0xff);
    b->result.console += char(byte);
    if (b->options.on_console) {
      b->options.on_console(byte);
    }
    ++b->stores;
    b->ready_seen = false;
    b->busy_left = b->options.uart_busy_after;
  }

  // --- set-up ------------------------------------------------------------

  void map_memory() {
    if (!options.strict) {
      check(uc_mem_map_ptr(uc, 0, ram.size(), UC_PROT_ALL, ram.data()), "mapping RAM");
      return;
    }
    std::vector<Range> r;
    for (const Range& a : options.allowed) {
      if (a.end <= a.begin) {
        continue;
      }
      const uint32_t begin = physical(a.begin), end = begin + (a.end - a.begin);
      if (!segment_address(a.begin) && a.begin >= 0x20000000) {
        throw std::runtime_error("allowed range " + hex(a.begin) + " is not in an unmapped segment");
      }
      if (end > ram.size()) {
        throw std::runtime_error("allowed range " + hex(a.begin) + "-" + hex(a.end) + " lies beyond RAM");
      }
      r.push_back({begin, end});
    }
    std::sort(r.begin(), r.end(), [](const Range& x, const Range& y) { return x.begin < y.begin; });
    for (const Range& x : r) {
      if (!allowed.empty() && x.begin <= allowed.back().end) {
        allowed.back().end = std::max(allowed.back().end, x.end);
      } else {
        allowed.push_back(x);
      }
    }
    // Whole pages, merged again where they meet.
    std::vector<Range> pages;
    for (const Range& x : allowed) {
      const Range p{x.begin & ~(page - 1), (x.end + page - 1) & ~(page - 1)};
      if (!pages.empty() && p.begin <= pages.back().end) {
        pages.back().end = std::max(pages.back().end, p.end);
      } else {
        pages.push_back(p);
      }
    }
    for (const Range& p : pages) {
      check(uc_mem_map_ptr(uc, p.begin, p.end - p.begin, UC_PROT_ALL, &ram[p.begin]), "mapping RAM");
    }
    // Pages only partly allowed get an exact check of every access.
    partial_page.assign(ram.size() / page, false);
    for (const Range& p : pages) {
      for (uint32_t at = p.begin; at < p.end; at += page) {
        bool whole = false;
        for (const Range& x : allowed) {
          whole = whole || (x.begin <= at && at + page <= x.end);
        }
        if (!whole) {
          partial_page[at / page] = true;
          for (uint32_t segment : {0x80000000u, 0xa0000000u}) {
            uc_hook h;
            check(uc_hook_add(uc, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, (void*)on_partial, this,
                              segment + at, segment + at + page - 1),
                  "adding a memory hook");
          }
        }
      }
    }
  }

  void setup(const std::vector<uint8_t>& executable) {
    const Elf elf = parse_elf(executable);
    const uint32_t load = options.load_address.value_or(elf.vaddr);
    if (!segment_address(load) || physical(load) + uint64_t(elf.memsz) > options.ram_size) {
      throw std::runtime_error("the segment does not fit into RAM at " + hex(load));
    }
    if (options.ram_size % page != 0 || options.ram_size == 0 || options.ram_size > uart_base) {
      throw std::runtime_error("RAM size must be a multiple of 4 KiB and at most 384 MiB");
    }
    ram.assign(options.ram_size, options.ram_fill);
    std::copy(executable.begin() + elf.offset, executable.begin() + elf.offset + elf.filesz,
              ram.begin() + physical(load));
    std::fill(ram.begin() + physical(load) + elf.filesz, ram.begin() + physical(load) + elf.memsz, 0);

    check(uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc), "opening Unicorn");
    check(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_74KF), "choosing the 74Kf model");
    map_memory();
    check(uc_mmio_map(uc, uart_base, page, on_uart_read, this, on_uart_write, this), "mapping the UART");
    busy_left = options.uart_busy_before;

    uc_hook h;
    check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, (void*)on_block, this, 1, 0), "adding the block hook");
    check(uc_hook_add(uc, &h, UC_HOOK_INTR, (void*)on_intr, this, 1, 0), "adding the exception hook");
    check(uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED, (void*)on_unmapped, this, 1, 0), "adding the fault hook");
    for (uint32_t pc : options.snapshot_pcs) {
      check(uc_hook_add(uc, &h, UC_HOOK_CODE, (void*)on_code, this, pc, pc), "adding a snapshot hook");
    }
    result.watches.resize(options.watches.size());
    watch_hooks.reserve(options.watches.size());
    for (size_t i = 0; i < options.watches.size(); ++i) {
      watch_hooks.push_back({this, i});
      const Range& w = options.watches[i];
      if (w.end > w.begin) {
        check(uc_hook_add(uc, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, (void*)on_watch, &watch_hooks.back(),
                          w.begin, w.end - 1),
              "adding a watch");
      }
    }

    for (int i = 0; i < 4; ++i) {
      check(uc_reg_write(uc, UC_MIPS_REG_A0 + i, &options.args[i]), "setting a0-a3");
    }
    check(uc_reg_write(uc, UC_MIPS_REG_CP0_STATUS, &options.status), "setting Status");
    entry = elf.entry - elf.vaddr + load;
  }
  uint32_t entry = 0;

  void go() {
    const uc_err e = uc_emu_start(uc, entry, 0xfffffffc, 0, 0);
    if (!stopped) {
      stop(Stop::exception, std::string("the run ended: ") + uc_strerror(e), block, result.instructions);
    }
    result.uart_idle = stores == 0 || ready_seen;
    result.ram = std::move(ram);
  }
};

}  // namespace

const char* stop_name(Stop stop) {
  switch (stop) {
    case Stop::break_instruction: return "break";
    case Stop::endless_loop: return "endless-loop";
    case Stop::budget: return "budget";
    case Stop::stray_access: return "stray-access";
    case Stop::uart_fault: return "uart-fault";
    case Stop::exception: return "exception";
  }
  return "?";
}

uint32_t Result::word(uint32_t address) const {
  const uint32_t p = physical(address);
  return uint32_t(ram.at(p)) << 24 | uint32_t(ram.at(p + 1)) << 16 | uint32_t(ram.at(p + 2)) << 8 | ram.at(p + 3);
}

Result run(const std::vector<uint8_t>& executable, const Options& options) {
  Board b(options);
  b.setup(executable);
  b.go();
  return std::move(b.result);
}

std::string summary(const Result& r) {
  std::string s = std::string("stop=") + stop_name(r.stop) + " pc=" + hex(r.pc) +
                  " instructions=" + std::to_string(r.instructions) +
                  " console_bytes=" + std::to_string(r.console.size());
  if (r.counted) {
    s += " counted=" + std::to_string(*r.counted);
  }
  if (r.routine_counted) {
    s += " routine=" + std::to_string(*r.routine_counted);
  }
  return s + " why=\"" + r.why + "\"";
}

}  // namespace board
