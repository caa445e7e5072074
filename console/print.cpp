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

// What follows a "%": [l][-][0][width][.digits], then the character.
struct conversion {
  bool left_adjust = false;
  char pad = ' ';
  int32_t width = 0;
  const char* character = nullptr;  // in the format
};

// An overlong run or field is the fatal stop, before any of it is sent.
void stop_if_too_long(int32_t length) {
  if (length <= field_limit) return;
  lp_Output(0, lp_fatal_text, fatal_text_length);
  stop_forever();
}

// Gives the "%" or NUL that ends the run.
const char* send_literal_run(const char* run) {
  int32_t length = 0;
  while (run[length] != '\0' && run[length] != '%') ++length;
  stop_if_too_long(length);
  lp_Output(0, run, length);
  return run + length;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

conversion read_conversion(const char* at) {
  conversion c;
  if (*at == 'l') ++at;
  if (*at == '-') {
    c.left_adjust = true;
    ++at;
  }
  if (*at == '0') c.pad = *at++;
  uint32_t width = 0;  // wraps modulo 2^32
  while (is_digit(*at)) width = width * 10 + (*at++ - '0');
  c.width = static_cast<int32_t>(width);
  if (*at == '.') {
    ++at;
    while (is_digit(*at)) ++at;
  }
  c.character = at;
  return c;
}

// 0 when the character is no number conversion.
uint32_t number_base(char character) {
  if (character == 'b') return 2;
  const char lower_case = character | 0x20;
  if (lower_case == 'o') return 8;
  if (lower_case == 'd' || lower_case == 'u') return 10;
  if (lower_case == 'x') return 16;
  return 0;
}

void send_number(char* field_buf, const conversion& c, uint32_t base, uint32_t word) {
  const bool is_signed = *c.character == 'd' || *c.character == 'D';
  const bool negative = is_signed && static_cast<int32_t>(word) < 0;
  stop_if_too_long(c.width);  // digits and sign alone are at most 33 characters
  const int32_t length = lp_FormatNumber(field_buf, negative ? 0 - word : word, base, negative, c.width, c.left_adjust,
                                         c.pad, *c.character == 'X');
  lp_Output(0, field_buf, length);
}

// The field of "%c" or "%s". Its fill is spaces, whatever the pad character.
void send_text_field(char* field_buf, const conversion& c, uintptr_t word) {
  const char character = static_cast<char>(word);
  const char* text = &character;
  int32_t count = 1;
  if (*c.character == 's') {
    text = reinterpret_cast<const char*>(word);
    count = 0;
    while (text[count] != '\0') ++count;
  }
  const int32_t length = count < c.width ? c.width : count;
  stop_if_too_long(length);
  char* const place = c.left_adjust ? field_buf : field_buf + (length - count);
  for (int32_t i = 0; i < length; ++i) field_buf[i] = ' ';
  for (int32_t i = 0; i < count; ++i) place[i] = text[i];
  lp_Output(0, field_buf, length);
}

}  // namespace

void lp_Print(const char* format, const uintptr_t* args) {
  char field_buf[field_limit];
  for (;;) {
    format = send_literal_run(format);
    if (*format == '\0') break;

    const conversion c = read_conversion(format + 1);
    format = c.character;
    if (*format == '\0') continue;  // an unfinished conversion is dropped

    if (const uint32_t base = number_base(*format)) {
      send_number(field_buf, c, base, static_cast<uint32_t>(*args++));
    } else if (*format == 'c' || *format == 's') {
      send_text_field(field_buf, c, *args++);
    } else {
      lp_Output(0, format, 1);
    }
    ++format;
  }
  lp_Output(0, lp_empty_text, 1);
}
