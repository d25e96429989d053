/*
 * Checks that an exception from a periodic timer's tick goes to the unhandled error reporter and
 * does not stop the timer.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/glib_source.h"
#include "base/task.h"
#include "support/main_loop.h"

namespace quilo {
namespace {

TEST(PeriodicTimer, AThrowingTickIsReportedAndTheTimerGoesOn) {
  std::vector<std::string> reported;
  setUnhandledErrorReporter([&](const std::string& text) { reported.push_back(text); });
  // Clears the reporter even when an ASSERT returns early, because the reporter refers to the
  // local `reported`.
  struct ResetReporter {
    ~ResetReporter() { setUnhandledErrorReporter(nullptr); }
  } resetReporter;
  int ticks = 0;
  auto timer = startPeriodicTimer(std::chrono::milliseconds(1), [&] {
    if (++ticks == 1) throw std::runtime_error("tick failed");
  });
  // Only the first tick throws, so reaching three shows that the timer survived it.
  ASSERT_TRUE(test::runUntil([&] { return ticks >= 3; }));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "Unhandled error in a periodic timer: tick failed");
}

}  // namespace
}  // namespace quilo
