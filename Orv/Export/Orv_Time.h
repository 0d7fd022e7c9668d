#pragma once
// Timers and the calendar. A timer is a settable stopwatch that reads seconds
// as a double; Time::Create hands out the platform's timer.

#include <cstdint>
#include <string>

namespace Orv {

class Time {
public:
    virtual ~Time() = default;
    // Makes the timer read `seconds` now.
    virtual void Set(double seconds) = 0;
    // The current reading in seconds.
    virtual double Get() = 0;

    // A new platform timer, owned by the caller. Until Set is called it reads
    // the time of day (seconds since the start of 1970).
    static Time* Create();
};

// The current date, read from the calendar clock in local time. Each returns
// 0 (the names: the empty string) when the conversion fails.
uint8_t GetSecond();
uint8_t GetMinute();
uint8_t GetHour();
uint16_t GetDay();
uint8_t GetMonth();  // 1 to 12
uint16_t GetYear();
std::string GetWeekdayName();
std::string GetMonthName();

// Does nothing on this platform: the handheld's run-time has no sleep here.
void Sleep(double seconds);

}  // namespace Orv
