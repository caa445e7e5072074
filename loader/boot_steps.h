// The steps of the boot flow that are plain C++.
#pragma once
#include <cstdint>

extern "C" {
// Next byte of the carried stream, widened with zeros.
uint32_t payload_next_byte();

// Reads the 13-byte stream header through payload_next_byte, sets
// kernel_size and, when the header is accepted, lzma_lc, lzma_lp and lzma_pb.
// Refused: a properties byte of 225 or more, or a size that does not fit
// the kernel range (0 or above KERNEL_SIZE_LIMIT).
bool lzma_parse_header();

// Walks the caches over [start, start + size), size >= 1: every 32-byte line
// through the one holding the last byte.
void cache_flush_range(uint32_t start, uint32_t size);

// Prints "\nSystem halted!\n" and stops for good.
[[noreturn]] void halt_system();
}
