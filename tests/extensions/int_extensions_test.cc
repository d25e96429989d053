/*
 * Checks how sizes scale with the window, and how audio levels become fractions. setWindowSize()
 * stores one size for the whole process, which w(), h(), wh() and the small-window tests then read
 * and which an observable publishes. Tests that change it must therefore put it back.
 */
#include "extensions/int_extensions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quilo;

namespace {
class IntExtensions : public ::testing::Test {
 protected:
  // The next test would otherwise start from the size this one left behind; the publishing test
  // counts on finding the design size.
  void TearDown() override { setWindowSize(kDesignWidth, kDesignHeight); }
};
}  // namespace

TEST_F(IntExtensions, SizesShrinkWithTheWindowAndNeverGrow) {
  struct Case {
    int width, height;
    double w, h, wh;  // of 100
  } cases[] = {
      {1024, 750, 100, 100, 100}, {2048, 1500, 100, 100, 100}, {512, 750, 50, 100, 50},
      {2048, 375, 100, 50, 50},   {512, 1500, 50, 100, 50},    {768, 600, 75, 80, 75},
  };
  // The factor is the window's share of the design size, at most 1, and wh() takes the smaller of
  // the two. For 768 by 600 that is 768/1024 = 0.75 and 600/750 = 0.8, so wh(100) is 75.
  for (const auto& c : cases) {
    setWindowSize(c.width, c.height);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_DOUBLE_EQ(w(100), c.w);
    EXPECT_DOUBLE_EQ(h(100), c.h);
    EXPECT_DOUBLE_EQ(wh(100), c.wh);
  }
  // A dialog's own reference width.
  setWindowSize(228, 750);
  EXPECT_DOUBLE_EQ(w(100, 456), 50);
  EXPECT_DOUBLE_EQ(wh(100, 456, 750), 50);
}

TEST_F(IntExtensions, SmallWindowLimitsAndIgnoredSizes) {
  // The limit is exclusive: 599 is small and 600 is not, for width and height separately.
  setWindowSize(599, 600);
  EXPECT_TRUE(isSmallWidth());
  EXPECT_FALSE(isSmallHeight());
  setWindowSize(600, 599);
  EXPECT_FALSE(isSmallWidth());
  EXPECT_TRUE(isSmallHeight());
  // A window not laid out yet reports nothing useful.
  setWindowSize(0, 0);
  EXPECT_EQ(windowSize(), (WindowSize{600, 599}));
}

TEST_F(IntExtensions, SizeChangesArePublishedOnce) {
  std::vector<WindowSize> seen;
  auto subscription = windowSizeObservable().listen([&](const WindowSize& size) { seen.push_back(size); });
  setWindowSize(800, 600);
  setWindowSize(800, 600);
  setWindowSize(WindowSize{1280, 720});
  // The listener gets the current size on subscribing, and the repeated 800 by 600 adds nothing.
  EXPECT_EQ(seen, (std::vector<WindowSize>{{1024, 750}, {800, 600}, {1280, 720}}));
}

TEST(AudioLevel, ComputedPercentage) {
  EXPECT_EQ(getAudioLevelRange(), 70);
  struct Case {
    double level, fraction;
  } cases[] = {{-20, 1.0}, {-55, 0.5}, {-90, 0.0}, {-6, 0.8}, {-125, -0.5}};
  // The fraction is 1 at -20 and falls by the distance from it over the range of 70, on both
  // sides: -6 is 14 away and gives 0.8. It is not held at zero, so -125 gives 1 - 105/70 = -0.5.
  for (const auto& c : cases) EXPECT_NEAR(getComputedPercentage(c.level), c.fraction, 1e-12) << c.level;
}
