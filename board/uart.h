// The console UART, as far as a transmit-only driver may use it.
#pragma once
#include <cstdint>

#include "board/memory.h"

namespace board {

class Uart {
 public:
  // The hardware's own figures, not the loader's: a wrong one there must show.
  static constexpr uint32_t base = 0x18020000;  // physical
  static constexpr uint32_t window = 0x1000;

  // Status reads that find the port busy: before the first store, and after each.
  struct Busy {
    uint32_t before = 0;
    uint32_t after = 0;
  };

  explicit Uart(Busy busy) : busy_after_(busy.after), busy_left_(busy.before) {}

  static bool holds(uint32_t address) { return physical(address) - base < window; }

  // What is wrong with an access to the port; null when nothing is.
  const char* objection(bool is_store, uint32_t address, uint32_t size) const;

  uint32_t read_status();
  void transmit();

  bool idle() const { return idle_; }  // no character is waiting in the port
  uint64_t status_reads() const { return status_reads_; }

 private:
  uint32_t busy_after_;
  uint32_t busy_left_;
  uint64_t status_reads_ = 0;
  bool ready_seen_ = false;
  bool idle_ = true;
};

}  // namespace board
