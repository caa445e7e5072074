// The loader's one way to stop for good. Interrupts are off, so only a reset
// ends the loop.
#pragma once

[[noreturn]] inline void stop_forever() {
  for (;;) asm volatile("");
}
