// The console's two accesses to the UART: a 32-bit load of the line status
// register and a 32-bit store to the transmit holding register. On the board
// they go to the device through the uncached segment; host builds get a
// scripted port (console/scripted_port.h).
#pragma once
#include <cstdint>

constexpr uint32_t uart_base = 0xb8020000;  // physical 0x18020000, uncached
constexpr uint32_t uart_reg_thr = 0x00;     // transmit holding register
constexpr uint32_t uart_reg_lsr = 0x14;     // line status register
constexpr uint32_t uart_lsr_thre = 0x20;    // transmit holding register empty

#if defined(LOADER_TARGET)
inline uint32_t uart_load_status() {
  return *reinterpret_cast<volatile uint32_t*>(uintptr_t{uart_base + uart_reg_lsr});
}

inline void uart_store_holding(uint32_t word) {
  *reinterpret_cast<volatile uint32_t*>(uintptr_t{uart_base + uart_reg_thr}) = word;
}
#else
uint32_t uart_load_status();
void uart_store_holding(uint32_t word);
#endif
