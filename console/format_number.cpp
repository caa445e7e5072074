// Renders one number field: digits built least significant first, then the
// sign, the fill, and one reversal in place.
#include "console/console.h"

namespace {

void reverse(char* first, char* last) {
  while (first < last) {
    const char t = *first;
    *first++ = *last;
    *last-- = t;
  }
}

}  // namespace

int32_t lp_FormatNumber(char* buffer, uint32_t value, uint32_t base, int32_t negative, int32_t width,
                        int32_t left_adjust, char pad, int32_t upper_case) {
  // No digit sequence exists below base 2: such a call gets an empty field.
  if (base < 2) return 0;

  int32_t n = 0;
  for (;;) {
    const uint32_t quotient = value / base;
    const uint32_t r = value % base;  // one divu gives both
    char digit;
    if (r < 10) {
      digit = static_cast<char>('0' + r);
    } else {
      digit = static_cast<char>((upper_case ? 'A' : 'a') + (r - 10));
    }
    buffer[n++] = digit;
    if (value < base) break;
    value = quotient;
  }
  if (negative) buffer[n++] = '-';

  const int32_t length = n < width ? width : n;

  const char fill = left_adjust ? ' ' : pad;
  for (int32_t i = n; i < length; ++i) buffer[i] = fill;
  if (negative && fill == '0') {
    // Zeros go between the sign and the digits.
    buffer[n - 1] = '0';
    buffer[length - 1] = '-';
  }
  // Left-adjusted, the fill stays behind the number.
  reverse(buffer, buffer + (left_adjust ? n : length) - 1);
  return length;
}
