#pragma once
// Time of day as the run-time library reads it from the system.

#include <cstdint>

struct SceKernelTimeval {
    int32_t tv_sec;   // whole seconds since the start of 1970
    int32_t tv_usec;  // microseconds within the second
};

struct SceKernelTimezone {
    int32_t tz_minuteswest;
    int32_t tz_dsttime;
};

// Fills tp with the current time of day; tz may be null. Returns 0, or a
// negative error code when tp is null.
int sceKernelLibcGettimeofday(SceKernelTimeval* tp, SceKernelTimezone* tz);
