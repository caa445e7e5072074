/*
 * Simulates a port whose status depends on the number of reads: each read uses up one busy answer,
 * and once none are left the port reports ready. objection accepts a store only after such a ready
 * answer, and transmit withdraws it and reloads the count, so polling must precede each character.
 */
#include "board/uart.h"

namespace board {

namespace {

constexpr uint32_t holding_register = Uart::base + 0x00;
constexpr uint32_t status_register = Uart::base + 0x14;
constexpr uint32_t status_ready = 0x60;  // holding register and transmitter empty
constexpr uint32_t status_busy = 0x00;

}  // namespace

const char* Uart::objection(bool is_store, uint32_t address, uint32_t size) const {
  if (address != uncached_segment + physical(address)) return "port access not through the uncached segment";
  if (size != 4) return "port access of less than a word";
  if (physical(address) != (is_store ? holding_register : status_register)) return "access to another port register";
  if (is_store && !ready_seen_) return "store to the transmitter without a ready status";
  return nullptr;
}

uint32_t Uart::read_status() {
  ++status_reads_;
  if (busy_left_ > 0) {
    --busy_left_;
    return status_busy;
  }
  ready_seen_ = idle_ = true;
  return status_ready;
}

void Uart::transmit() {
  ready_seen_ = idle_ = false;
  busy_left_ = busy_after_;
}

}  // namespace board
