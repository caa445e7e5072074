// An independent model of the print engine for the fuzz target: from a
// format and a source of argument values it gives the words the engine must
// take, the pieces it must send, the port stores they make and how the call
// ends. No piece of the model is longer than 256 bytes; an overlong run or
// field is the fatal stop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace print_model {

enum class kind { number, character, string };

struct word {
  kind k;
  uint32_t value;    // number or character
  std::string text;  // string (without its NUL)
};

// Hands out argument values, deterministically from a pool of bytes.
class value_source {
 public:
  value_source(const uint8_t* pool, size_t size) : pool_(pool), size_(size) {}
  uint32_t next_value() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t{next_byte()} << (8 * i);
    return v;
  }
  // Lengths cluster round the 256-byte limit now and then.
  std::string next_string() {
    const uint8_t b = next_byte();
    const size_t n = b < 0xe0 ? b % 24 : 240 + (b - 0xe0);
    std::string s;
    for (size_t i = 0; i < n; i++) {
      const uint8_t c = next_byte();
      s.push_back(static_cast<char>(c == 0 ? 0x80 : c));
    }
    return s;
  }

 private:
  uint8_t next_byte() {
    if (size_ == 0) return static_cast<uint8_t>(0x5a + 31 * count_++);
    return pool_[count_++ % size_];
  }
  const uint8_t* pool_;
  size_t size_;
  size_t count_ = 0;
};

struct outcome {
  std::vector<word> words;          // every word the engine takes, in order
  std::vector<std::string> pieces;  // every piece handed to lp_Output with a non-zero count
  bool fatal = false;
};

constexpr const char fatal_text[] = "fatal error in lp_Print!";
constexpr size_t max_piece = 256;

inline bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

inline std::string render_number(uint32_t value, uint32_t base, bool negative, int32_t width, bool left, char pad,
                                 bool upper) {
  std::string digits;
  do {
    const uint32_t r = value % base;
    digits.insert(digits.begin(), static_cast<char>(r < 10 ? '0' + r : (upper ? 'A' : 'a') + (r - 10)));
    value /= base;
  } while (value != 0);
  const int32_t n = static_cast<int32_t>(digits.size()) + (negative ? 1 : 0);
  const int32_t length = width > n ? width : n;
  const std::string fill(static_cast<size_t>(length - n), left ? ' ' : pad);
  const std::string sign = negative ? "-" : "";
  if (left) return sign + digits + fill;
  if (negative && pad == '0') return sign + fill + digits;
  return fill + sign + digits;
}

// Walks format (NUL-terminated) as the engine must.
inline outcome run(const uint8_t* format, value_source& values) {
  outcome out;
  size_t pos = 0;
  auto piece = [&](std::string p) -> bool {
    if (p.size() > max_piece) {
      out.fatal = true;
      out.pieces.push_back(fatal_text);
      return false;
    }
    if (!p.empty()) out.pieces.push_back(std::move(p));
    return true;
  };
  for (;;) {
    const size_t start = pos;
    while (format[pos] != 0 && format[pos] != '%') pos++;
    if (!piece(std::string(reinterpret_cast<const char*>(format + start), pos - start))) return out;
    if (format[pos] == 0) return out;  // the end marker sends nothing
    pos++;
    bool left = false;
    char pad = ' ';
    uint32_t width_bits = 0;
    if (format[pos] == 'l') pos++;
    if (format[pos] == '-') left = true, pos++;
    if (format[pos] == '0') pad = '0', pos++;
    while (digit(format[pos])) width_bits = width_bits * 10 + (format[pos++] - '0');
    if (format[pos] == '.') {
      pos++;
      while (digit(format[pos])) pos++;
    }
    const int32_t width = static_cast<int32_t>(width_bits);
    const uint8_t conv = format[pos];
    if (conv == 0) continue;  // format ends inside a field: back to the run at the NUL
    pos++;
    uint32_t base = 0;
    bool is_signed = false, upper = false;
    switch (conv) {
      case 'b': base = 2; break;
      case 'o':
      case 'O': base = 8; break;
      case 'u':
      case 'U': base = 10; break;
      case 'd':
      case 'D': base = 10, is_signed = true; break;
      case 'x': base = 16; break;
      case 'X': base = 16, upper = true; break;
      default: break;
    }
    if (base != 0) {
      uint32_t v = values.next_value();
      out.words.push_back({kind::number, v, {}});
      const bool negative = is_signed && (v & 0x80000000u) != 0;
      if (negative) v = 0u - v;
      if (width > static_cast<int32_t>(max_piece)) return piece(std::string(max_piece + 1, ' ')), out;
      if (!piece(render_number(v, base, negative, width, left, pad, upper))) return out;
    } else if (conv == 'c') {
      const uint32_t v = values.next_value();
      out.words.push_back({kind::character, v, {}});
      const int32_t length = width >= 1 ? width : 1;
      if (length > static_cast<int32_t>(max_piece)) return piece(std::string(max_piece + 1, ' ')), out;
      const std::string fill(static_cast<size_t>(length - 1), ' ');
      const std::string ch(1, static_cast<char>(v & 0xff));
      const std::string field = left ? ch + fill : fill + ch;
      // A lone NUL sends nothing.
      if (field.size() == 1 && field[0] == 0) continue;
      if (!piece(field)) return out;
    } else if (conv == 's') {
      word w{kind::string, 0, values.next_string()};
      const std::string text = w.text;
      out.words.push_back(std::move(w));
      const int32_t n = static_cast<int32_t>(text.size());
      const int32_t length = width > n ? width : n;
      if (length > static_cast<int32_t>(max_piece)) return piece(std::string(max_piece + 1, ' ')), out;
      const std::string fill(static_cast<size_t>(length - n), ' ');
      if (!piece(left ? text + fill : fill + text)) return out;
    } else {
      if (!piece(std::string(1, static_cast<char>(conv)))) return out;
    }
  }
}

// The 32-bit words that the pieces store into the transmit register: each
// byte widened with its sign, a carriage return after each line feed.
inline std::vector<uint32_t> stores(const outcome& o) {
  std::vector<uint32_t> s;
  for (const std::string& p : o.pieces) {
    for (char c : p) {
      s.push_back(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
      if (c == '\n') s.push_back(0x0d);
    }
  }
  return s;
}

}  // namespace print_model
