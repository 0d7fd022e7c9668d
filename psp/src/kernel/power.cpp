/*
 * Holds the CPU and bus clocks in two globals behind one mutex: the setter checks its arguments,
 * then stores both under the lock, so a getter never sees one clock updated without the other. The
 * PLL value is only checked, never stored, and the tick does nothing.
 */
#include "psp/power.h"

#include <atomic>
#include <mutex>

namespace {

constexpr int kErrorInvalidValue = static_cast<int>(0x800000FE);

std::mutex gPowerMutex;
int gCpuMhz = 222;  // the handheld powers on at 222/111 MHz
int gBusMhz = 111;

}  // namespace

int scePowerGetCpuClockFrequency()
{
    std::lock_guard lock(gPowerMutex);
    return gCpuMhz;
}

int scePowerGetBusClockFrequency()
{
    std::lock_guard lock(gPowerMutex);
    return gBusMhz;
}

int scePowerSetClockFrequency(int pllFrequency, int cpuFrequency, int busFrequency)
{
    // The bus may be at most about half the PLL: with pll 222, bus 111 passes (222 <= 223), while
    // bus 112 fails (224 > 223).
    if (pllFrequency < 19 || pllFrequency > 333 || cpuFrequency < 1 || cpuFrequency > 333 ||
        busFrequency < 1 || busFrequency > 166 || cpuFrequency > pllFrequency || busFrequency * 2 > pllFrequency + 1)
        return kErrorInvalidValue;
    std::lock_guard lock(gPowerMutex);
    gCpuMhz = cpuFrequency;
    gBusMhz = busFrequency;
    return 0;
}

int scePowerTick(int)
{
    return 0;
}
