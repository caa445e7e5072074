// Byte strings, their multi-byte fields, and numbers as text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// Fields of 1 to 8 bytes; one that lies outside b throws std::out_of_range.
inline uint64_t get_be(const bytes& b, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = value << 8 | b.at(at + i);
  return value;
}

inline uint64_t get_le(const bytes& b, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | b.at(at + i);
  return value;
}

inline void put_be(bytes& b, size_t at, size_t size, uint64_t value) {
  for (size_t i = size; i-- > 0; value >>= 8) b.at(at + i) = static_cast<uint8_t>(value);
}

inline void put_le(bytes& b, size_t at, size_t size, uint64_t value) {
  for (size_t i = 0; i < size; ++i, value >>= 8) b.at(at + i) = static_cast<uint8_t>(value);
}

inline bytes to_bytes(const std::string& text) { return {text.begin(), text.end()}; }
inline std::string to_text(const bytes& b) { return {b.begin(), b.end()}; }

// Eight lower-case hexadecimal digits.
inline std::string hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}
