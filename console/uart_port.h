// The console's two accesses to the UART, both of whole 32-bit words.
#pragma once
#include <cstdint>

#include "loader/memory_map.h"

inline uint32_t uart_load_status() { return *reinterpret_cast<volatile uint32_t*>(UART_BASE + UART_LSR); }

inline void uart_store_holding(uint32_t word) { *reinterpret_cast<volatile uint32_t*>(UART_BASE + UART_THR) = word; }
