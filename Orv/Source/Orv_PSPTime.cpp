/*
 * Seconds from the kernel's time of day; Set moves an origin so that Get then counts on from the
 * given value.
 */
#include "Orv_PSPTime.h"

#include <psp/clock.h>

namespace Orv {

Time* Time::Create()
{
    return new PSPTime;
}

double PSPTime::Now()
{
    SceKernelTimeval now{};
    sceKernelLibcGettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) * 0.000001;
}

void PSPTime::Set(double seconds)
{
    origin = Now() - seconds;
}

double PSPTime::Get()
{
    return Now() - origin;
}

}  // namespace Orv
