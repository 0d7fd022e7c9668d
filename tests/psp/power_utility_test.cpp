// The power service's clock settings and the AV modules' loading.

#include <gtest/gtest.h>

#include "psp/power.h"
#include "psp/utility.h"

namespace {

// The 222 starting value holds only if nothing earlier in this process has changed the clock.
TEST(PowerTest, ClockStartsAt222AndFollowsValidSettings)
{
    EXPECT_EQ(scePowerGetCpuClockFrequency(), 222);
    // In these calls the second argument is the processor clock and the third the bus clock.
    EXPECT_EQ(scePowerSetClockFrequency(333, 333, 166), 0);
    EXPECT_EQ(scePowerGetCpuClockFrequency(), 333);
    EXPECT_EQ(scePowerGetBusClockFrequency(), 166);
    EXPECT_LT(scePowerSetClockFrequency(333, 400, 166), 0);  // beyond the processor
    EXPECT_LT(scePowerSetClockFrequency(222, 333, 111), 0);  // above the PLL
    // Rejected settings leave the earlier valid clock in place.
    EXPECT_EQ(scePowerGetCpuClockFrequency(), 333);
    EXPECT_EQ(scePowerTick(PSP_POWER_TICK_ALL), 0);
}

// The test tracks loaded modules by id: a second load or a second unload returns its own error
// code instead of succeeding.
TEST(AvModuleTest, LoadsAreRecordedAndUnloadingTheUnloadedFails)
{
    EXPECT_EQ(sceUtilityLoadAvModule(PSP_AV_MODULE_AVCODEC), 0);
    EXPECT_EQ(sceUtilityLoadAvModule(PSP_AV_MODULE_ATRAC3PLUS), 0);
    EXPECT_EQ(sceUtilityLoadAvModule(PSP_AV_MODULE_ATRAC3PLUS), SCE_UTILITY_ERROR_MODULE_ALREADY_LOADED);
    EXPECT_EQ(sceUtilityUnloadAvModule(PSP_AV_MODULE_AVCODEC), 0);
    EXPECT_EQ(sceUtilityUnloadAvModule(PSP_AV_MODULE_ATRAC3PLUS), 0);
    EXPECT_EQ(sceUtilityUnloadAvModule(PSP_AV_MODULE_ATRAC3PLUS), SCE_UTILITY_ERROR_MODULE_NOT_LOADED);
    // An id that names no AV module is refused with a code distinct from the load-state errors.
    EXPECT_EQ(sceUtilityLoadAvModule(99), SCE_UTILITY_ERROR_BAD_MODULE);
}

}  // namespace
