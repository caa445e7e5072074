// The road from text to wire: one character into the UART, and a counted
// run of bytes with a carriage return after each line feed.
#include "console/console.h"
#include "console/uart_port.h"
#include "loader/memory_map.h"

namespace {

void wait_for_holding_empty() {
  while ((uart_load_status() & UART_LSR_THRE) == 0) {
  }
}

}  // namespace

// Waiting again after the store means a caller that stops or starts the
// kernel right after printing leaves nothing queued in the port.
void uart_send_char(uint32_t character) {
  wait_for_holding_empty();
  uart_store_holding(character);
  wait_for_holding_empty();
}

void lp_Output(uint32_t /*context*/, const char* text, int32_t count) {
  // The print engine ends every format with the one-NUL empty text.
  if (count == 1 && text[0] == '\0') return;
  if (count <= 0) return;
  for (int32_t i = 0; i < count; ++i) {
    const int8_t byte = static_cast<int8_t>(text[i]);
    uart_send_char(static_cast<uint32_t>(static_cast<int32_t>(byte)));
    if (byte == '\n') uart_send_char('\r');
  }
}
