// The loader's one way to stop for good. On the board it loops in place with
// interrupts already off; host builds link a replacement that lets a test see
// the stop and carry on.
#pragma once

#if defined(LOADER_TARGET)
[[noreturn]] inline void stop_forever() {
  for (;;) asm volatile("");
}
#else
[[noreturn]] void stop_forever();
#endif
