// Host side of console/stop.h: unwinds to the test, which then sees that the
// code stopped and what it had done up to there.
#pragma once

struct loader_stopped {};

[[noreturn]] inline void stop_forever() { throw loader_stopped{}; }
