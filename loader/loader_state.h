// The eight loader state words, consecutive at the state block in this order.
// On the board the loader link places them (image/loader.ld.S) and startup
// zeroes them; host builds define them as plain variables (loader_state_host.cpp).
#pragma once
#include <cstdint>

extern "C" {
extern uint32_t payload_remaining;  // stream bytes not yet taken by payload_next_byte
extern uint32_t payload_cursor;     // address of the next stream byte
extern uint32_t lzma_lc;
extern uint32_t lzma_lp;
extern uint32_t lzma_pb;
extern uint32_t lzma_probs;         // address of the probability workspace
extern uint32_t kernel_size;        // low 32 bits of the header's uncompressed size
extern uint32_t kernel_load_addr;
}
