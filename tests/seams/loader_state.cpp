// The state words, which the loader link places on the board.
#include "loader/loader_state.h"

uint32_t payload_remaining;
uint32_t payload_cursor;
uint32_t lzma_lc;
uint32_t lzma_lp;
uint32_t lzma_pb;
uint32_t lzma_probs;
uint32_t kernel_size;
uint32_t kernel_load_addr;
