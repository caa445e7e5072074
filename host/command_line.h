// The words of a tool's command line, taken one by one.
#pragma once
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A decimal or 0x-prefixed number from min to max, given for option.
inline uint64_t parse_number(const std::string& option, const std::string& text, uint64_t min, uint64_t max) {
  // from_chars does not accept a 0x prefix, so the prefix only selects base 16 and is stepped
  // over.
  const bool is_hex = text.rfind("0x", 0) == 0;
  const char* const end = text.data() + text.size();
  uint64_t value = 0;
  const auto [rest, error] = std::from_chars(text.data() + (is_hex ? 2 : 0), end, value, is_hex ? 16 : 10);
  // rest must reach the end, so "12k" is refused; a bare "0x", a minus sign or a value beyond 64
  // bits fails in from_chars itself.
  if (error != std::errc() || rest != end || value < min || value > max) {
    throw UsageError(option + ": expected a number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", got '" + text + "'");
  }
  return value;
}

class CommandLine {
 public:
  CommandLine(int argc, char** argv) : next_(argv + 1), end_(argv + argc) {}

  // With argc 0, next_ starts one past end_, hence >= and not ==.
  bool done() const { return next_ >= end_; }
  // Needs done() to be false; value() checks that first.
  std::string word() { return *next_++; }

  std::string value(const std::string& option) {
    if (done()) throw UsageError(option + ": missing value");
    return word();
  }

  uint64_t number(const std::string& option, uint64_t min, uint64_t max) {
    return parse_number(option, value(option), min, max);
  }

 private:
  char** next_;
  char** end_;
};
