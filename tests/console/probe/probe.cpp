// A program for the emulated board that drives the console from compiled
// callers: more argument words than the argument registers hold, a text
// without words, and last the print engine's fatal stop.
#include "console/console.h"

extern "C" void probe_main() {
  console_printf("%d %u %x %X %o %b %c %s|\n", -1, 2u, 0xbeefu, 0xcafeu, 8u, 5u, 'z', "str");
  console_printf("%d %d %d %d %d %d %d %d %d %d|\n", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  console_printf("%d|%u|%x|%s|%c|%08X", -42, 42u, uint8_t{0xab}, "str", 'q', int16_t{-1});
  console_printf("\nno words\n");
  console_printf("[%08x][%-5d]", 0x80060000u, -42);
  console_printf("%257d", 1);
}
