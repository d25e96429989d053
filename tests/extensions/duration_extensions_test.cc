/*
 * Checks the clock texts made from a number of seconds, with and without the seconds part, at
 * zero, past a day, past 99 hours and below zero.
 */
#include "extensions/duration_extensions.h"

#include <gtest/gtest.h>

using namespace quilo;

TEST(DurationExtensions, ClockTexts) {
  struct Case {
    std::int64_t seconds;
    const char* full;
    const char* hoursMinutes;
  } cases[] = {
      {0, "00:00:00", "00:00"},        {59, "00:00:59", "00:00"},
      {3725, "01:02:05", "01:02"},     {90000, "25:00:00", "25:00"},  // hours go past a day
      {360000, "100:00:00", "100:00"},                                // and past two digits
      {-5, "00:00:00", "00:00"},
  };
  for (const auto& c : cases) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the shorter text drops the 5 without
    // rounding, as 59 seconds show with "00:00".
    EXPECT_EQ(formatDuration(c.seconds), c.full) << c.seconds;
    EXPECT_EQ(formatDurationHoursMinutes(c.seconds), c.hoursMinutes) << c.seconds;
  }
  EXPECT_EQ(formatDuration(std::chrono::minutes(61)), "01:01:00");
}
