#include "psp/clock.h"

#include <sys/time.h>

#include <atomic>
#include <cmath>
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

struct ClockState {
    std::mutex mutex;
    psp::host::ClockKind kind = psp::host::ClockKind::kReal;
    double frameStep = psp::host::kDisplayPeriod;
    int64_t virtualStart = 0;     // system time when the virtual clock started, in whole seconds
    double virtualElapsed = 0.0;  // seconds the virtual clock has advanced
};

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

void SetClockListener(ClockListener listener)
{
    gListener.store(listener);
}

int64_t NowMicroseconds()
{
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.kind == host::ClockKind::kReal)
        return SystemMicroseconds();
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
