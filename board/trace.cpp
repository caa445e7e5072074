/*
 * Picks the fields out of one MIPS instruction word and returns an event when the word is one of
 * four recorded kinds, else nothing.
 */
#include "board/trace.h"

namespace board {

std::optional<Event> instruction_event(uint32_t pc, uint32_t instruction, const std::function<uint32_t(int)>& gpr) {
  const uint32_t opcode = instruction >> 26;
  const uint32_t rs = instruction >> 21 & 31;
  const uint32_t rt = instruction >> 16 & 31;
  const uint32_t rd = instruction >> 11 & 31;

  if (opcode == 0x2f) return Event{Event::cache, pc, gpr(rs) + static_cast<int16_t>(instruction), rt};
  // Select 1 of register 16 gives 16 + 32 * 1 = 48.
  if (opcode == 0x10 && rs == 4) return Event{Event::cp0_write, pc, rd + 32 * (instruction & 7), gpr(rt)};
  if (instruction == 0x0000000f) return Event{Event::sync, pc};
  if (instruction == 0x000000c0) return Event{Event::ehb, pc};
  return std::nullopt;
}

}  // namespace board
