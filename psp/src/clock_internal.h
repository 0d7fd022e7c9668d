#pragma once
// Clock internals shared by the display.

#include <cstdint>

namespace psp::detail {

// Advances the virtual clock by one frame step. False when the real clock
// is in use (then the caller waits in real time).
bool AdvanceVirtualClock();

// The platform's time of day in microseconds since 1970.
int64_t NowMicroseconds();

}  // namespace psp::detail
