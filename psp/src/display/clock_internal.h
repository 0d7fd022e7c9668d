#pragma once
// Clock internals shared with the display, the audio channels and the
// recorder.

#include <cstdint>

namespace psp::detail {

// Advances the virtual clock by one frame step. False when the real clock
// is in use (then the caller waits in real time).
bool AdvanceVirtualClock();

// The platform's time of day in microseconds since 1970.
int64_t NowMicroseconds();

// Told, on the thread that caused it, whenever the platform's time moves
// other than with the system clock: after every virtual advance (reset
// false) and after the clock has been chosen again (reset true). Called
// without the clock's lock held; must not block. One listener (null: none).
using ClockListener = void (*)(bool reset);
void SetClockListener(ClockListener listener);

}  // namespace psp::detail
