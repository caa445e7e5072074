// The boot flow: from startup's jump to the jump into the kernel.
#include "console/console.h"
#include "console/stop.h"
#include "loader/boot_steps.h"
#include "loader/loader_state.h"
#include "loader/lzma/lzma.h"
#include "loader/memory_map.h"
#include "loader/texts.h"

namespace {

uint32_t address_of(const void* p) { return reinterpret_cast<uintptr_t>(p); }

template <typename T>
T* at(uint32_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// Enters the kernel with the boot monitor's a0-a3 and the stack pointer as
// boot_main found it; no return address is set.
[[noreturn]] void start_kernel(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  // Pinned to the argument registers and listed as inputs of the asm, so the four values are in
  // place at the jump.
  register uint32_t r_a0 asm("$4") = a0;
  register uint32_t r_a1 asm("$5") = a1;
  register uint32_t r_a2 asm("$6") = a2;
  register uint32_t r_a3 asm("$7") = a3;
  const uint32_t initial_sp = address_of(loader_stack_top) - LOADER_STACK_RESERVE;
  // noreorder keeps the assembler from moving instructions, so the nop fills the jump's delay
  // slot. The stack pointer changes only here, after the last use of the current stack.
  asm volatile(
      ".set push\n\t"
      ".set noreorder\n\t"
      "move $sp, %[sp]\n\t"
      "jr %[entry]\n\t"
      "nop\n\t"
      ".set pop"
      :
      : [sp] "r"(initial_sp), [entry] "r"(entry), "r"(r_a0), "r"(r_a1), "r"(r_a2), "r"(r_a3));
  __builtin_unreachable();
}

}  // namespace

extern "C" void halt_system() {
  console_printf(text_system_halted);
  stop_forever();
}

extern "C" [[noreturn]] void boot_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  console_printf(text_banner);
  console_printf(text_attribution);

  // lzma_parse_header takes no arguments, so the payload's place and length are put in shared
  // variables before the call. The decoder's arguments are read from such variables only after it
  // succeeds.
  kernel_load_addr = KERNEL_LOAD_ADDRESS;
  payload_cursor = address_of(payload_start);
  payload_remaining = address_of(payload_end) - address_of(payload_start);
  if (!lzma_parse_header()) {
    console_printf(text_bad_properties);
    halt_system();
  }

  console_printf(text_decompressing);
  lzma_probs = address_of(lzma_workspace);
  const lzma_result result =
      lzma_decode_into(at<const uint8_t>(payload_cursor), at<const uint8_t>(payload_cursor + payload_remaining),
                       lzma_lc, lzma_lp, lzma_pb, kernel_size, at<uint8_t>(kernel_load_addr), lzma_workspace);
  if (result != lzma_success) {
    console_printf(text_failed);
    console_printf(text_data_error);
    halt_system();
  }
  console_printf(text_done);

  const uint32_t entry = kernel_load_addr;
  // The kernel was written as data; without this step before the jump, instruction fetches could
  // see old memory or stale cache lines.
  cache_flush_range(entry, kernel_size);
  console_printf(text_start_line, entry);
  // The entry point is the load address itself, so execution begins at the image's first byte.
  start_kernel(entry, a0, a1, a2, a3);
}
