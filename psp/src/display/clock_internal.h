#pragma once
// Clock internals shared with the display, the audio channels and the
// recorder.

#include <chrono>
#include <cstdint>

namespace psp::detail {

// Advances the virtual clock by one frame step. False when the real clock
// is in use (then the caller waits in real time).
bool AdvanceVirtualClock();

// The platform's time of day in microseconds since 1970. On the real clock
// it is the system's time less the time spent paused.
int64_t NowMicroseconds();

// Returns once the platform is not paused.
void WaitWhilePaused();

// The real time spent paused up to `now`: steady time less this is the
// steady time the platform has run.
std::chrono::steady_clock::duration PausedTime(std::chrono::steady_clock::time_point now);

// Told, on the thread that caused it, whenever the platform's time moves
// other than with the system clock: after every virtual advance and when a
// pause ends (reset false), and after the clock has been chosen again
// (reset true). Called
// without the clock's lock held; must not block. One listener (null: none).
using ClockListener = void (*)(bool reset);
void SetClockListener(ClockListener listener);

}  // namespace psp::detail
