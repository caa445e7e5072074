// Host stand-in for the UART: records every access in order and answers
// status loads from a script, then with an idle value. A port that stays
// busy for more than a bounded number of loads throws port_stuck, so a test
// of a port that never frees ends instead of hanging.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace scripted_port {

struct access {
  bool store;     // store to the holding register, else load of the status register
  uint32_t word;  // the word stored, or the status value returned

  bool operator==(const access& other) const { return store == other.store && word == other.word; }
};

inline access load(uint32_t status) { return {false, status}; }
inline access store(uint32_t word) { return {true, word}; }

struct port_stuck {};

constexpr uint32_t ready = 0x60;  // holding register and transmitter empty
constexpr uint32_t busy = 0x00;

// Forgets all accesses and the script; later loads return idle_status once
// the script is used up. More than load_limit loads in a row without a
// store throw port_stuck.
void reset(uint32_t idle_status = ready, size_t load_limit = 10000);

// Appends status values that the next loads return, in order.
void script(std::initializer_list<uint32_t> statuses);
void script(uint32_t status, size_t times);

const std::vector<access>& accesses();

// Bits 0-7 of every word stored, in order.
std::string wire();

// The words stored, in order.
std::vector<uint32_t> stores();

}  // namespace scripted_port
