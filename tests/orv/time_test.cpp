#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "Orv_PSPTime.h"
#include "Orv_Time.h"

namespace {

TEST(TimeTest, UnsetTimerReadsTheTimeOfDay)
{
    std::unique_ptr<Orv::Time> timer(Orv::Time::Create());
    const double calendar = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(timer->Get(), calendar, 2.0);
}

TEST(TimeTest, SetMakesTheTimerReadFromTheGivenValue)
{
    std::unique_ptr<Orv::Time> timer(Orv::Time::Create());
    timer->Set(5.0);
    const double reading = timer->Get();
    EXPECT_GE(reading, 5.0);
    EXPECT_LT(reading, 5.0 + 60.0);  // sanity only: the reading moves with the clock
    timer->Set(-2.5);
    EXPECT_LT(timer->Get(), 0.0);
}

TEST(TimeTest, TwoTimersSetInTurnDifferByTheTimeBetween)
{
    std::unique_ptr<Orv::Time> first(Orv::Time::Create());
    std::unique_ptr<Orv::Time> second(Orv::Time::Create());
    first->Set(0.0);
    second->Set(0.0);
    const double a = first->Get();
    const double b = second->Get();
    // The first was set earlier by the time between the two sets and is read
    // earlier by the time between the two reads: about the same, so the two
    // readings agree to well within a millisecond (either may be the larger
    // by a microsecond or a rounding of the time of day).
    EXPECT_GE(b, 0.0);
    EXPECT_NEAR(a, b, 1e-3);
}

TEST(TimeTest, DateFunctionsFollowTheLocalCalendar)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (local.tm_hour == 23 && local.tm_min == 59)
        GTEST_SKIP() << "too close to a date change to compare";
    static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    EXPECT_EQ(Orv::GetYear(), local.tm_year + 1900);
    EXPECT_EQ(Orv::GetMonth(), local.tm_mon + 1);
    EXPECT_EQ(Orv::GetDay(), local.tm_mday);
    EXPECT_EQ(Orv::GetHour(), local.tm_hour);
    EXPECT_EQ(Orv::GetMonthName(), kMonths[Orv::GetMonth() - 1]);
    EXPECT_EQ(Orv::GetWeekdayName(), kDays[local.tm_wday]);
    EXPECT_LT(Orv::GetMinute(), 60);
    EXPECT_LT(Orv::GetSecond(), 61);
}

}  // namespace
