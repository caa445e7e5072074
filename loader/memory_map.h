// The fixed addresses and sizes of the build, for C++, assembly, link scripts
// and tools alike. Every other place follows from these and from the end of
// the carried stream (image/loader.ld.S).
#pragma once

#define EXECUTABLE_LOAD_ADDRESS 0x80060000  // where the boot monitor puts the loader image
#define LOADER_LINK_BASE 0x81800000         // where the loader image is linked and runs
#define KERNEL_LOAD_ADDRESS 0x80060000      // where the kernel image is decoded and started

// The kernel range ends at or below the link base.
#define KERNEL_SIZE_LIMIT (LOADER_LINK_BASE - KERNEL_LOAD_ADDRESS)

#define LOADER_STATE_SIZE 32  // eight 32-bit state words
#define LOADER_STACK_SIZE 8192
#define LOADER_STACK_RESERVE 16  // above the initial stack pointer: a caller's slots for a0-a3

#define CACHE_LINE_SIZE 32

// The console's 16550-compatible UART, through the uncached segment.
#define UART_BASE 0xb8020000
#define UART_THR 0x00       // transmit holding register
#define UART_LSR 0x14       // line status register
#define UART_LSR_THRE 0x20  // transmit holding register empty
