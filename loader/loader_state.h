// What the loader link places (image/loader.ld.S).
#pragma once
#include <cstdint>

extern "C" {
extern const uint8_t payload_start[];  // first byte of the carried stream
extern const uint8_t payload_end[];    // one past its last byte
extern uint8_t loader_stack_top[];
extern uint32_t lzma_workspace[];  // at loader_stack_top

// The eight state words, in their order in the state block; startup zeroes them.
extern uint32_t payload_remaining;  // stream bytes not yet taken by payload_next_byte
extern uint32_t payload_cursor;     // address of the next stream byte
extern uint32_t lzma_lc;
extern uint32_t lzma_lp;
extern uint32_t lzma_pb;
extern uint32_t lzma_probs;   // address of the probability workspace
extern uint32_t kernel_size;  // low 32 bits of the header's uncompressed size
extern uint32_t kernel_load_addr;
}
