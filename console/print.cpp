// The formatted-print engine: literal runs go out in place from the format,
// each number, character or string conversion is rendered in field_buf, and
// any other conversion character is sent as itself.
#include "console/console.h"
#include "console/loader_text.h"
#include "console/stop.h"

// The print engine's own texts, first among the loader image's texts.
LOADER_TEXT(00, lp_empty_text, "");
LOADER_TEXT(01, lp_fatal_text, "fatal error in lp_Print!");

namespace {

constexpr int32_t field_limit = 256;  // longest literal run or field
constexpr int32_t fatal_text_length = 24;

[[noreturn]] void fatal_stop() {
  lp_Output(0, lp_fatal_text, fatal_text_length);
  stop_forever();
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Right-adjusted: fill then text; left-adjusted: text then fill. Spaces
// only: the pad character never fills a %c or %s field.
void place(char* field, int32_t length, const char* text, int32_t n, int32_t left_adjust) {
  const int32_t fill = length - n;
  char* at = field;
  if (!left_adjust) {
    for (int32_t i = 0; i < fill; ++i) *at++ = ' ';
  }
  for (int32_t i = 0; i < n; ++i) *at++ = text[i];
  if (left_adjust) {
    for (int32_t i = 0; i < fill; ++i) *at++ = ' ';
  }
}

}  // namespace

void lp_Print(const char* format, const uintptr_t* args) {
  char field_buf[field_limit];
  const unsigned char* p = reinterpret_cast<const unsigned char*>(format);

  for (;;) {
    // Literal run up to NUL or "%"; one byte past the limit is enough to
    // know it is too long.
    const unsigned char* run = p;
    int32_t n = 0;
    while (*p != '\0' && *p != '%') {
      if (++n > field_limit) fatal_stop();
      ++p;
    }
    lp_Output(0, reinterpret_cast<const char*>(run), n);
    if (*p == '\0') {
      lp_Output(0, lp_empty_text, 1);
      return;
    }
    ++p;

    // After the %: [l][-][0][width][.digits], then the conversion byte.
    int32_t left_adjust = 0;
    char pad = ' ';
    uint32_t width_bits = 0;
    if (*p == 'l') ++p;
    if (*p == '-') {
      left_adjust = 1;
      ++p;
    }
    if (*p == '0') {
      pad = '0';
      ++p;
    }
    while (is_digit(*p)) width_bits = width_bits * 10 + (*p++ - '0');
    if (*p == '.') {
      ++p;
      while (is_digit(*p)) ++p;
    }
    const int32_t width = static_cast<int32_t>(width_bits);  // wraps modulo 2^32
    const unsigned char conversion = *p;
    if (conversion == '\0') continue;  // format ends inside a field: the field is dropped
    ++p;

    uint32_t base = 0;
    int32_t upper_case = 0;
    int32_t is_signed = 0;
    if (conversion == 'b') {
      base = 2;
    } else if (conversion == 'o' || conversion == 'O') {
      base = 8;
    } else if (conversion == 'u' || conversion == 'U') {
      base = 10;
    } else if (conversion == 'd' || conversion == 'D') {
      base = 10;
      is_signed = 1;
    } else if (conversion == 'x') {
      base = 16;
    } else if (conversion == 'X') {
      base = 16;
      upper_case = 1;
    }

    if (base != 0) {
      uint32_t value = static_cast<uint32_t>(*args++);
      int32_t negative = 0;
      if (is_signed && static_cast<int32_t>(value) < 0) {
        value = 0u - value;
        negative = 1;
      }
      // A number has at most 33 characters, so only the width can take the
      // field past the limit.
      if (width > field_limit) fatal_stop();
      const int32_t length = lp_FormatNumber(field_buf, value, base, negative, width, left_adjust, pad, upper_case);
      lp_Output(0, field_buf, length);
    } else if (conversion == 'c') {
      const char character = static_cast<char>(*args++ & 0xff);
      const int32_t length = width >= 1 ? width : 1;
      if (length > field_limit) fatal_stop();
      place(field_buf, length, &character, 1, left_adjust);
      lp_Output(0, field_buf, length);
    } else if (conversion == 's') {
      const char* string = reinterpret_cast<const char*>(*args++);
      int32_t count = 0;
      while (count <= field_limit && string[count] != '\0') ++count;
      const int32_t length = count < width ? width : count;
      if (length > field_limit) fatal_stop();
      place(field_buf, length, string, count, left_adjust);
      lp_Output(0, field_buf, length);
    } else {
      lp_Output(0, reinterpret_cast<const char*>(p - 1), 1);
    }
  }
}
