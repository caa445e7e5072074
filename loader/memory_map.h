// Fixed places of the loader, shared by C++, the start-up assembly and the
// preprocessed link script. Everything else follows from these and from the
// end of the carried stream (see image/loader.ld.S).
#ifndef LOADER_MEMORY_MAP_H
#define LOADER_MEMORY_MAP_H

#define LOADER_LINK_BASE 0x81800000      // where the loader image is linked and runs
#define KERNEL_LOAD_ADDRESS 0x80060000   // where the kernel image is decoded and started
#define LOADER_STACK_SIZE 8192
#define LOADER_STATE_SIZE 32             // eight 32-bit state words
#define CACHE_LINE_SIZE 32
// The kernel range must end at or below the link base.
#define KERNEL_SIZE_LIMIT (LOADER_LINK_BASE - KERNEL_LOAD_ADDRESS)

#if defined(__cplusplus)
#include <cstdint>

constexpr uint32_t link_base = LOADER_LINK_BASE;
constexpr uint32_t kernel_load_address = KERNEL_LOAD_ADDRESS;
constexpr uint32_t kernel_size_limit = KERNEL_SIZE_LIMIT;  // 24,772,608 bytes
constexpr uint32_t cache_line_size = CACHE_LINE_SIZE;

#if defined(LOADER_TARGET)
// Places set by the loader link (image/loader.ld.S); only their addresses count.
extern "C" const uint8_t payload_start[];  // first byte of the carried stream
extern "C" const uint8_t payload_end[];    // one past its last byte
extern "C" uint8_t loader_stack_top[];     // top of the 8 KiB stack
extern "C" uint32_t lzma_workspace[];      // probability workspace, at loader_stack_top
#endif
#endif

#endif
