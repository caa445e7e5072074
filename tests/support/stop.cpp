/*
 * Throwing keeps the noreturn promise: control leaves by unwinding, not returning.
 */
#include "console/stop.h"
#include "stopped.h"

[[noreturn]] void stop_forever() {
  throw loader_stopped{};
}
