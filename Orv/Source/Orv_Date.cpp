/*
 * Each date getter reads the calendar clock anew. Parts taken by separate calls can therefore come
 * from different moments, e.g. a day and an hour read either side of midnight.
 */
#include <ctime>

#include "Orv_Time.h"

namespace Orv {
namespace {

// The calendar now in local time; false when the conversion fails.
bool LocalNow(std::tm& out)
{
    const std::time_t now = std::time(nullptr);
    // localtime_r fills the caller's tm, so calls share no static result buffer.
    return localtime_r(&now, &out) != nullptr;
}

constexpr const char* kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};

}  // namespace

uint8_t GetSecond()
{
    std::tm t{};
    return LocalNow(t) ? static_cast<uint8_t>(t.tm_sec) : 0;
}

uint8_t GetMinute()
{
    std::tm t{};
    return LocalNow(t) ? static_cast<uint8_t>(t.tm_min) : 0;
}

uint8_t GetHour()
{
    std::tm t{};
    return LocalNow(t) ? static_cast<uint8_t>(t.tm_hour) : 0;
}

uint16_t GetDay()
{
    std::tm t{};
    return LocalNow(t) ? static_cast<uint16_t>(t.tm_mday) : 0;
}

uint8_t GetMonth()
{
    std::tm t{};
    // tm_mon counts from 0, so January gives 1.
    return LocalNow(t) ? static_cast<uint8_t>(t.tm_mon + 1) : 0;
}

uint16_t GetYear()
{
    std::tm t{};
    // tm_year counts years since 1900, e.g. 124 gives 2024.
    return LocalNow(t) ? static_cast<uint16_t>(t.tm_year + 1900) : 0;
}

std::string GetWeekdayName()
{
    std::tm t{};
    // The range check keeps the index inside the seven names.
    if (!LocalNow(t) || t.tm_wday < 0 || t.tm_wday > 6)
        return "";
    return kWeekdayNames[t.tm_wday];
}

std::string GetMonthName()
{
    std::tm t{};
    // The range check keeps the index inside the twelve names.
    if (!LocalNow(t) || t.tm_mon < 0 || t.tm_mon > 11)
        return "";
    return kMonthNames[t.tm_mon];
}

// The duration is ignored and the call returns at once.
void Sleep(double) {}

}  // namespace Orv
