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

// Hands lp_Print the variable argument words in place.
void console_printf(const char* format, ...);
}
