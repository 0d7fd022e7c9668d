/*
 * Fills the caller's time value from the host's time of day. A null time pointer returns an error
 * code, and any timezone asked for is reported as zero offset with no daylight saving.
 */
#include "psp/clock.h"

#include <sys/time.h>

namespace {
constexpr int kErrorIllegalAddress = static_cast<int>(0x800200D3);
}

int sceKernelLibcGettimeofday(SceKernelTimeval* tp, SceKernelTimezone* tz)
{
    if (tp == nullptr)
        return kErrorIllegalAddress;
    timeval now{};
    gettimeofday(&now, nullptr);
    // Seconds and microseconds are narrowed to 32 bits to fit the guest structure.
    tp->tv_sec = static_cast<int32_t>(now.tv_sec);
    tp->tv_usec = static_cast<int32_t>(now.tv_usec);
    if (tz != nullptr) {
        tz->tz_minuteswest = 0;
        tz->tz_dsttime = 0;
    }
    return 0;
}
