#include "psp/clock.h"

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "clock_internal.h"
#include "psp/host/display.h"

namespace {

constexpr int kErrorIllegalAddress = static_cast<int>(0x800200D3);

int64_t SystemMicroseconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

using Steady = std::chrono::steady_clock;

struct ClockState {
    std::mutex mutex;
    psp::host::ClockKind kind = psp::host::ClockKind::kReal;
    double frameStep = psp::host::kDisplayPeriod;
    int64_t virtualStart = 0;     // system time when the virtual clock started, in whole seconds
    double virtualElapsed = 0.0;  // seconds the virtual clock has advanced
    // Pauses: the real time they took is taken out of the platform's time.
    bool paused = false;
    Steady::time_point pauseStart;
    Steady::duration pausedBefore{};  // the pauses that have ended
    int64_t realPaused = 0;           // the same in the time of day's microseconds
    int64_t realHeld = 0;             // the real clock's time of day while paused
    std::condition_variable resumed;
};

// Real time spent paused up to `now`. Lock held.
Steady::duration PausedLocked(const ClockState& s, Steady::time_point now)
{
    return s.pausedBefore + (s.paused ? now - s.pauseStart : Steady::duration::zero());
}

ClockState& State()
{
    static ClockState state;
    return state;
}

std::atomic<psp::detail::ClockListener> gListener{nullptr};

void Tell(bool reset)
{
    if (const psp::detail::ClockListener listener = gListener.load())
        listener(reset);
}

}  // namespace

namespace psp::host {

void SetClock(ClockKind kind, double frameStep)
{
    ClockState& s = State();
    {
        std::lock_guard lock(s.mutex);
        s.kind = kind;
        s.frameStep = (std::isfinite(frameStep) && frameStep > 0.0) ? frameStep : kDisplayPeriod;
        // A whole second: the time of day then differs from run to run only
        // in whole seconds, which the program's differences of times in
        // double precision cancel exactly, so runs are reproducible.
        s.virtualStart = SystemMicroseconds() / 1000000 * 1000000;
        s.virtualElapsed = 0.0;
    }
    Tell(true);
}

ClockKind GetClock()
{
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    return s.kind;
}

void SetPaused(bool paused)
{
    ClockState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (paused == s.paused)
            return;
        const Steady::time_point now = Steady::now();
        // The time of day stands at what it read when the pause began, and
        // goes on from there.
        if (paused) {
            s.pauseStart = now;
            s.realHeld = SystemMicroseconds() - s.realPaused;
        } else {
            s.pausedBefore += now - s.pauseStart;
            s.realPaused = SystemMicroseconds() - s.realHeld;
        }
        s.paused = paused;
    }
    s.resumed.notify_all();
    // Whoever waits for time to move looks again.
    Tell(false);
}

bool Paused()
{
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    return s.paused;
}

}  // namespace psp::host

namespace psp::detail {

bool AdvanceVirtualClock()
{
    ClockState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (s.kind != host::ClockKind::kVirtual)
            return false;
        s.virtualElapsed += s.frameStep;
    }
    Tell(false);
    return true;
}

void WaitWhilePaused()
{
    ClockState& s = State();
    std::unique_lock lock(s.mutex);
    s.resumed.wait(lock, [&s] { return !s.paused; });
}

std::chrono::steady_clock::duration PausedTime(std::chrono::steady_clock::time_point now)
{
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    return PausedLocked(s, now);
}

void SetClockListener(ClockListener listener)
{
    gListener.store(listener);
}

int64_t NowMicroseconds()
{
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.kind == host::ClockKind::kReal)
        return s.paused ? s.realHeld : SystemMicroseconds() - s.realPaused;
    return s.virtualStart + std::llround(s.virtualElapsed * 1e6);
}

}  // namespace psp::detail

int sceKernelLibcGettimeofday(SceKernelTimeval* tp, SceKernelTimezone* tz)
{
    if (tp == nullptr)
        return kErrorIllegalAddress;
    const int64_t now = psp::detail::NowMicroseconds();
    tp->tv_sec = static_cast<int32_t>(now / 1000000);
    tp->tv_usec = static_cast<int32_t>(now % 1000000);
    if (tz != nullptr) {
        tz->tz_minuteswest = 0;
        tz->tz_dsttime = 0;
    }
    return 0;
}
