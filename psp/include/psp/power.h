#pragma once
// Processor clock and power management.

// Current processor clock in MHz (222 at power-on).
int scePowerGetCpuClockFrequency();
int scePowerGetBusClockFrequency();

// Sets the PLL, processor and bus clocks in MHz. The processor clock must lie
// in 1..333, the bus clock in 1..166 and neither may exceed the PLL; returns
// 0, or a negative error code and changes nothing.
int scePowerSetClockFrequency(int pllFrequency, int cpuFrequency, int busFrequency);

// Resets the idle timers (0: all of them). Returns 0.
int scePowerTick(int type);

// Power-off prevention types for scePowerTick.
constexpr int PSP_POWER_TICK_ALL = 0;
