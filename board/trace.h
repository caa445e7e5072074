// The ordered record of a run: what real hardware cares about and an emulator
// without caches or a pipeline would let pass unnoticed.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace board {

struct Event {
  enum Kind {
    console,  // value: the byte sent
    load,     // address, in a watched range; size
    store,    // address, in a watched range; value; size
    cache,    // address; value: the operation
    sync,
    cp0_write,  // address: register number + 32 x select; value
    ehb,
  };

  Kind kind;
  uint32_t pc;
  uint32_t address = 0;
  uint32_t value = 0;
  uint32_t size = 0;
};

// The event of an instruction about to run, if it is a cache, sync, mtc0 or
// ehb instruction. gpr reads a general register.
std::optional<Event> instruction_event(uint32_t pc, uint32_t instruction, const std::function<uint32_t(int)>& gpr);

}  // namespace board
