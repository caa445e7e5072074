/*
 * Plays the UART from one script queue and one access list shared by the whole process. A load
 * takes the next scripted status, or the idle one when the queue is empty; loads and stores go
 * into the same list, so their relative order can be checked. Call reset before each test, or
 * leftover statuses and accesses carry over.
 */
#include "tests/seams/scripted_port.h"

#include <deque>

#include "console/uart_port.h"

namespace scripted_port {
namespace {

std::vector<access> recorded;
std::deque<uint32_t> pending;
uint32_t idle = ready;
size_t limit = 10000;
size_t loads_in_a_row = 0;

}  // namespace

void reset(uint32_t idle_status, size_t load_limit) {
  recorded.clear();
  pending.clear();
  idle = idle_status;
  limit = load_limit;
  loads_in_a_row = 0;
}

void script(std::initializer_list<uint32_t> statuses) {
  pending.insert(pending.end(), statuses.begin(), statuses.end());
}

void script(uint32_t status, size_t times) { pending.insert(pending.end(), times, status); }

const std::vector<access>& accesses() { return recorded; }

std::string wire() {
  std::string bytes;
  for (const access& a : recorded) {
    if (a.store) bytes.push_back(static_cast<char>(a.word & 0xff));
  }
  return bytes;
}

std::vector<uint32_t> stores() {
  std::vector<uint32_t> words;
  for (const access& a : recorded) {
    if (a.store) words.push_back(a.word);
  }
  return words;
}

}  // namespace scripted_port

uint32_t uart_load_status() {
  using namespace scripted_port;
  // The throw comes before the script is read or the load recorded: with limit 3, the fourth load
  // in a row leaves no trace.
  if (++loads_in_a_row > limit) throw port_stuck{};
  uint32_t status = idle;
  if (!pending.empty()) {
    status = pending.front();
    pending.pop_front();
  }
  recorded.push_back(load(status));
  return status;
}

void uart_store_holding(uint32_t word) {
  using namespace scripted_port;
  loads_in_a_row = 0;
  recorded.push_back(store(word));
}
