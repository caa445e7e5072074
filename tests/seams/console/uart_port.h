// Host side of console/uart_port.h: the scripted port.
#pragma once
#include <cstdint>

uint32_t uart_load_status();
void uart_store_holding(uint32_t word);
