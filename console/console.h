// Serial console output: UART transmitter, output routine, number renderer,
// print engine and the print entry.
#pragma once
#include <cstdint>

extern "C" {
// Waits for the transmit holding register, stores the word, waits again.
void uart_send_char(uint32_t character);

// Sends count bytes from text; a line feed is followed by a carriage return,
// a lone NUL (count 1) and counts of 0 or below send nothing.
void lp_Output(uint32_t context, const char* text, int32_t count);

// Renders one field into buffer (no NUL) and returns its length.
int32_t lp_FormatNumber(char* buffer, uint32_t value, uint32_t base, int32_t negative, int32_t width,
                        int32_t left_adjust, char pad, int32_t upper_case);

// Formats and sends format; args are consecutive argument words (32 bits on
// the board, where a word also holds an address).
void lp_Print(const char* format, const uintptr_t* args);
}

#if defined(LOADER_TARGET)
// Hands lp_Print the variable argument words in place.
extern "C" void console_printf(const char* format, ...);
#else
#include <type_traits>

namespace console_detail {
template <typename T>
uintptr_t to_word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
  }
}
}  // namespace console_detail

// Host form of the print entry: gathers the words into one array.
template <typename... Words>
void console_printf(const char* format, Words... words) {
  const uintptr_t args[sizeof...(Words) + 1] = {console_detail::to_word(words)..., 0};
  lp_Print(format, args);
}
#endif
