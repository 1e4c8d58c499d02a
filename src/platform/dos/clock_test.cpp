/*
 * Checks that a date set on one SystemClock stays in that object, and that ManualClock carries its
 * date over midnight.
 */
#include "platform/dos/clock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Clock, SetTodayChangesTheRunsDateNotTheSystems) {
  SystemClock clock;
  Date system = clock.Today();
  Date chosen = Date::FromDtos("19950615");
  clock.SetToday(chosen);
  EXPECT_EQ(clock.Today(), chosen);
  SystemClock fresh;
  EXPECT_EQ(fresh.Today(), system);
}

TEST(Clock, ManualClockSleepsInstantlyAndRollsOverMidnight) {
  ManualClock clock(Date::FromDtos("20261231"), 86399.5);
  // 86399.5 plus 1.0 is 86400.5, so one day comes off and 0.5 remains.
  clock.Sleep(1.0);
  EXPECT_EQ(clock.Today().Dtos(), "20270101");
  EXPECT_NEAR(clock.SecondsOfDay(), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(clock.slept(), 1.0);
}

}  // namespace
}  // namespace platform
