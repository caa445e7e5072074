// The board's processor. Unicorn runs the code; one hook sees every
// instruction and one every load and store, and they pass on what they see to
// the memory, the port and the trace.
#include "board/board.h"

#include <unicorn/unicorn.h>

#include <memory>
#include <stdexcept>
#include <tuple>

namespace board {

namespace {

constexpr uint32_t break_exception = 18;
// The end address that uc_emu_start asks for. Runs are meant to end through stop() instead.
constexpr uint32_t never_reached = 0xfffffffc;
constexpr uint64_t loop_check_interval = 4096;  // backward jumps

// Exceptions, by the numbers that Unicorn's MIPS core reports.
std::string exception_name(uint32_t number) {
  switch (number) {
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 17: return "syscall";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 22: return "trap";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    case 33: return "DSP disabled";
    default: return "processor exception " + std::to_string(number);
  }
}

// Has no default case, so a compiler can warn when a new Stop value gets no name here.
const char* stop_name(Stop stop) {
  switch (stop) {
    case Stop::break_instruction: return "break";
    case Stop::endless_loop: return "endless-loop";
    case Stop::budget: return "budget";
    case Stop::arrived: return "arrived";
    case Stop::stray_access: return "stray-access";
    case Stop::uart_fault: return "uart-fault";
    case Stop::exception: break;
  }
  return "exception";
}

void check(uc_err error) {
  if (error != UC_ERR_OK) throw std::runtime_error(std::string("Unicorn: ") + uc_strerror(error));
}

// Joins one Unicorn engine to one Result. Construct it, then call run once. Unicorn works directly
// on the bytes of result.memory, so the Result must stay in place for as long as the Processor
// lives.
class Processor {
 public:
  Processor(const Options& options, Result& result) : options_(options), result_(result) {
    uc_engine* engine = nullptr;
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &engine));
    // Takes ownership before the next check can throw, so that uc_close still runs on a failed
    // set-up.
    engine_.reset(engine);
    check(uc_ctl_set_cpu_model(uc(), UC_CPU_MIPS32_74KF));
    check(uc_mem_map_ptr(uc(), 0, Memory::size, UC_PROT_ALL, result.memory.data()));
    check(uc_mmio_map(uc(), Uart::base, Uart::window, read_port, this, write_port, this));
  }

  void run(uint32_t entry) {
    // Comes before the hooks are added, so the two ROM instructions are neither counted, traced
    // nor checked against the allowed ranges. It also comes before Status is written, so the
    // caller's Status cannot affect them.
    set_config_k0();
    write(UC_MIPS_REG_CP0_STATUS, options_.status);
    for (int i = 0; i < 4; ++i) write(UC_MIPS_REG_A0 + i, options_.args[i]);

    // The unary plus turns each captureless lambda into a plain function pointer, which is what
    // Unicorn's C interface can call. The Processor arrives as the user data that add_hook passes.
    add_hook(
        UC_HOOK_CODE, +[](uc_engine*, uint64_t pc, uint32_t, Processor* p) { p->on_instruction(pc); });
    add_hook(
        UC_HOOK_INTR, +[](uc_engine*, uint32_t number, Processor* p) { p->on_exception(number); });
    add_hook(
        UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
        +[](uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, Processor* p) {
          p->on_access(type == UC_MEM_WRITE, address, size, value);
        });
    add_hook(
        UC_HOOK_MEM_UNMAPPED, +[](uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, Processor* p) {
          p->stray(type == UC_MEM_FETCH_UNMAPPED ? "fetch" : type == UC_MEM_WRITE_UNMAPPED ? "write" : "read", address);
          // False tells Unicorn that the access was not repaired, so it does not try it again.
          return false;
        });

    const uc_err error = uc_emu_start(uc(), entry, never_reached, 0, 0);
    // When a hook has already ended the run, stop() keeps that first reason and this call changes
    // nothing. It counts only when Unicorn gave up or came back by itself.
    stop(Stop::exception, std::string("the run ended: ") + uc_strerror(error));
  }

 private:
  // All that can differ between two passes of a loop.
  using LoopState = std::tuple<uint32_t, Registers, uint64_t, uint64_t>;

  uc_engine* uc() const { return engine_.get(); }

  template <typename Callback>
  void add_hook(int type, Callback* callback) {
    uc_hook hook;
    check(uc_hook_add(uc(), &hook, type, reinterpret_cast<void*>(callback), this, 1, 0));  // 1 > 0: everywhere
  }

  uint32_t read(int id) const {
    uint32_t value = 0;
    uc_reg_read(uc(), id, &value);
    return value;
  }

  void write(int id, uint32_t value) { check(uc_reg_write(uc(), id, &value)); }

  Registers registers() const {
    Registers gpr;
    for (int i = 0; i < 32; ++i) gpr[i] = read(UC_MIPS_REG_0 + i);
    return gpr;
  }

  // Unicorn offers no access to Config, so two instructions in a boot ROM do it.
  void set_config_k0() {
    // Unicorn maps by physical address, so the ROM goes to physical(rom) = 0x1fc00000, while the
    // code is started at its virtual address 0xbfc00000.
    constexpr uint32_t rom = 0xbfc00000, rom_size = 0x1000;
    constexpr uint8_t code[] = {0x40, 0x88, 0x80, 0x00,   // mtc0 t0, Config
                                0x40, 0x08, 0x80, 0x00};  // mfc0 t0, Config
    check(uc_mem_map(uc(), physical(rom), rom_size, UC_PROT_ALL));
    check(uc_mem_write(uc(), physical(rom), code, sizeof code));
    write(UC_MIPS_REG_T0, options_.config_k0);
    check(uc_emu_start(uc(), rom, rom + sizeof code, 0, 0));
    // The value is read back from Config rather than copied from the options, because the
    // processor may keep some of its bits as they are.
    result_.entry_config = read(UC_MIPS_REG_T0);
    check(uc_mem_unmap(uc(), physical(rom), rom_size));
  }

  // The first reason counts: Unicorn may run on for a few instructions.
  void stop(Stop reason, const std::string& why, uint32_t address = 0) {
    // Asked for on each call, even after the first reason is stored, since the processor may still
    // be running.
    uc_emu_stop(uc());
    if (stopped_) return;
    stopped_ = true;
    result_.stop = reason;
    result_.why = why;
    // pc_ is the last instruction that on_instruction saw, so a stop from a memory or exception
    // hook names the instruction that caused it.
    result_.pc = pc_;
    result_.address = address;
  }

  void stray(const std::string& access, uint32_t address) {
    stop(Stop::stray_access, "stray " + access + " at 0x" + hex(address), address);
  }

  void record(const Event& event) {
    if (options_.trace) result_.events.push_back(event);
  }

  // Runs before each instruction, and the order matters. pc_ is set first because stop() and the
  // loop check read it. Probes come before the range check, so a probe can allow the very address
  // that has just been reached. The count rises last, so an instruction that ends the run here is
  // not included: a budget of 0 stops before the first one, and a budget of 5 after exactly five.
  void on_instruction(uint32_t pc) {
    if (stopped_) return static_cast<void>(uc_emu_stop(uc()));
    // Equality counts as a jump back too, for an instruction that follows itself.
    const bool jumped_back = pc <= pc_;
    pc_ = pc;
    for (const Probe& probe : options_.probes) {
      if (probe.pc != pc) continue;
      probe.on_arrival(
          {registers(), read(UC_MIPS_REG_CP0_STATUS), result_.instructions, result_.uart.idle(), result_.memory});
    }
    if (pc == options_.stop_at) return stop(Stop::arrived, "arrived");
    if (!result_.memory.allows(pc, 4)) return stray("fetch", pc);
    if (result_.instructions == options_.budget) return stop(Stop::budget, "the instruction budget ran out");
    if (jumped_back && loop_is_endless()) return stop(Stop::endless_loop, "endless loop");
    if (options_.count_routine) count_routine();
    if (options_.trace) trace_instruction();
    ++result_.instructions;
  }

  // Now and then, compares the state at one backward jump with that at the next.
  bool loop_is_endless() {
    // Jumps 0 and 1 are looked at, then 4096 and 4097, and so on. Phase 0 stores a state and phase
    // 1 compares the next one with it, so reading all the registers costs little over a long run.
    const uint64_t phase = backward_jumps_++ % loop_check_interval;
    if (phase > 1) return false;
    const LoopState before = loop_state_;
    // The store and status-read counts stand in for memory and the port. A loop that writes
    // anything or polls the UART changes a count, so it is not taken for endless even when its
    // registers repeat.
    loop_state_ = {pc_, registers(), stores_, result_.uart.status_reads()};
    return loop_state_ == before;
  }

  void count_routine() {
    // The first arrival at the routine takes the return address from ra, before the routine can
    // overwrite it. Later calls find routine_return_ set and are ignored.
    if (!routine_return_ && pc_ == options_.count_routine) {
      routine_return_ = read(UC_MIPS_REG_RA);
      routine_start_ = result_.instructions;
    } else if (pc_ == routine_return_ && !result_.routine_instructions) {
      // Neither end is counted twice: with 100 instructions executed at entry and 150 on arrival
      // at the return address, the result is 50, the return jump and its delay slot included.
      result_.routine_instructions = result_.instructions - routine_start_;
    }
  }

  void trace_instruction() {
    // Passed as a function, so registers are read only when instruction_event asks for them. They
    // hold their values from before the instruction runs.
    const auto gpr = [this](int number) { return read(UC_MIPS_REG_0 + number); };
    if (const auto event = instruction_event(pc_, result_.memory.word(pc_), gpr)) record(*event);
  }

  // Sees each load and store ahead of its effect. The port is handled first and returns, so UART
  // addresses need not be in the allowed ranges. The store count includes port writes, which
  // loop_is_endless relies on.
  void on_access(bool is_store, uint32_t address, uint32_t size, uint32_t value) {
    if (stopped_) return;
    stores_ += is_store;
    if (Uart::holds(address)) {
      const char* const objection = result_.uart.objection(is_store, address, size);
      if (objection) stop(Stop::uart_fault, objection + (" at 0x" + hex(address)), address);
      return;
    }
    if (!result_.memory.allows(address, size)) return stray(is_store ? "write" : "read", address);
    // A watch matches on the first byte of the access, and the first match returns, so overlapping
    // watches give one event and not several.
    for (const Range& watch : is_store ? options_.store_watches : options_.load_watches) {
      if (watch.holds(address)) return record({is_store ? Event::store : Event::load, pc_, address, value, size});
    }
  }

  void on_exception(uint32_t number) {
    // A break is an ordinary way for the code to end its run, so it gets its own reason instead of
    // an exception name.
    if (number == break_exception) return stop(Stop::break_instruction, "break");
    stop(Stop::exception, exception_name(number));
  }

  // on_access has seen, and maybe refused, these two before they run.
  static uint64_t read_port(uc_engine*, uint64_t, unsigned, void* self) {
    return static_cast<Processor*>(self)->result_.uart.read_status();
  }

  static void write_port(uc_engine*, uint64_t, unsigned, uint64_t word, void* self) {
    static_cast<Processor*>(self)->transmit(static_cast<uint8_t>(word));
  }

  void transmit(uint8_t byte) {
    // A write that on_access refused can still arrive here, because Unicorn does not stop at once.
    // It must not reach the console.
    if (stopped_) return;
    result_.uart.transmit();
    result_.console += static_cast<char>(byte);
    record({Event::console, pc_, 0, byte});
    if (options_.on_console) options_.on_console(byte);
  }

  const Options& options_;
  Result& result_;
  std::unique_ptr<uc_engine, decltype(&uc_close)> engine_{nullptr, uc_close};
  bool stopped_ = false;
  // Set by on_instruction alone; the other hooks read it to know which instruction they belong to.
  uint32_t pc_ = 0;

  uint64_t stores_ = 0;
  uint64_t backward_jumps_ = 0;
  LoopState loop_state_;

  // Empty until the counted routine is first entered, which also marks that its start is known.
  std::optional<uint32_t> routine_return_;
  uint64_t routine_start_ = 0;
};

}  // namespace

Result run(const Elf& executable, const Options& options) {
  Result result;
  result.uart = Uart(options.uart_busy);
  for (const Range& range : options.allowed) result.memory.allow(range);
  const uint32_t load_address = options.load_address.value_or(executable.segment.vaddr);
  result.memory.load(load_address, executable.image(), executable.segment.memsz);
  // The entry point moves with the segment: entry 0x80002010 in a segment linked at 0x80002000 and
  // loaded at 0x81000000 starts at 0x81000010. The temporary Processor closes its engine at the
  // end of this statement, before result is handed back.
  Processor(options, result).run(executable.entry - executable.segment.vaddr + load_address);
  return result;
}

std::string summary(const Result& result) {
  std::string line = std::string("stop=") + stop_name(result.stop) + " pc=0x" + hex(result.pc) +
                     " instructions=" + std::to_string(result.instructions);
  // Left out when the routine was not asked for, was not entered, or had not returned when the run
  // ended.
  if (result.routine_instructions) line += " routine=" + std::to_string(*result.routine_instructions);
  return line + " why=\"" + result.why + "\"";
}

}  // namespace board
