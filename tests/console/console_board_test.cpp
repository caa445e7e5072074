// The console on the emulated board: the target's print entry receives its
// argument words from compiled callers (registers and stack alike), and the
// fatal stop leaves the port idle and loops inside the print engine.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"

namespace {

TEST(ConsoleOnBoard, PrintsFromCompiledCallersAndStops) {
  const Elf probe = Elf::read(BUILD_DIR "/firmware/tests/console/probe/console_probe.elf");
  board::Options options;
  options.uart_busy = {3, 2};
  options.budget = 10'000'000;
  const board::Result result = board::run(probe, options);

  EXPECT_EQ(result.console,
            "-1 2 beef CAFE 10 101 z str|\n\r"
            "1 2 3 4 5 6 7 8 9 10|\n\r"
            "-42|42|ab|str|q|FFFFFFFF"
            "\n\rno words\n\r"
            "[80060000][-42  ]"
            "fatal error in lp_Print!");
  EXPECT_EQ(result.stop, board::Stop::endless_loop) << board::summary(result);
  EXPECT_TRUE(result.uart.idle());
}

}  // namespace
