// What the boots on the emulated board share: the loader's console texts and
// the board's set-up.
#pragma once
#include <string>

#include "board/board.h"
#include "board/loader_ranges.h"
#include "tests/support/executables.h"

const std::string banner = "\n\nTavrook kernel loader for AR7XXX/AR9XXX\n";
const std::string attribution = "Copyright (C) 2026 The Tavrook loader developers\n";
const std::string good_boot =
    banner + attribution + "Decompressing kernel... done!\n" + "Starting kernel at 80060000...\n\n";
const std::string refused = banner + attribution + "Incorrect LZMA stream properties!\n" + "\nSystem halted!\n";
const std::string data_error =
    banner + attribution + "Decompressing kernel... failed, data error!\n" + "\nSystem halted!\n";

// On the wire every line feed is followed by a carriage return.
inline std::string wire(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') {
      out += '\r';
    }
  }
  return out;
}

// Clear of the kernel range and of the largest workspace, so that all of the
// kernel range starts out as the RAM's fill.
constexpr uint32_t high_load_address = 0x83000040;

// A traced run in which only the loader's own ranges may be touched.
inline board::Options strict(const Built& b, uint32_t load_address = EXECUTABLE_LOAD_ADDRESS) {
  board::Options o;
  o.load_address = load_address;
  o.allowed = board::loader_ranges(b.exe, b.link, load_address);
  o.trace = true;
  return o;
}

inline std::vector<board::Event> events_of(const board::Result& result, board::Event::Kind kind) {
  std::vector<board::Event> events;
  for (const board::Event& event : result.events) {
    if (event.kind == kind) events.push_back(event);
  }
  return events;
}
