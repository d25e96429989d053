#include "widget/noise_chart.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace quilo;
using Dot = NoiseChartLayout::Dot;

namespace {
constexpr Dot T = Dot::transparent;
constexpr Dot G = Dot::grey;
constexpr Dot R = Dot::red;
}  // namespace

TEST(NoiseChartLayout, RowsColumnsAndThresholdRowFollowTheArea) {
  const auto layout = NoiseChartLayout::make(600, 144, 60, {});
  EXPECT_EQ(layout.rows, 7);  // ⌊(144 − 52) / 12⌋
  EXPECT_EQ(layout.columns, 50);
  EXPECT_EQ(layout.thresholdRow, 4);
  EXPECT_TRUE(layout.visible.empty());  // an empty history draws no columns
  // Too low for a single row: nothing is drawn, and nothing divides by zero.
  const auto flat = NoiseChartLayout::make(600, 60, 60, {50});
  EXPECT_EQ(flat.rows, 0);
  EXPECT_TRUE(flat.column(100).empty());
}

TEST(NoiseChartLayout, OnlyTheNewestLevelsThatFitAreDrawnOldestFirst) {
  std::vector<int> history(100);
  std::iota(history.begin(), history.end(), 0);
  const auto layout = NoiseChartLayout::make(600, 144, 60, history);
  ASSERT_EQ(layout.visible.size(), 50u);
  EXPECT_EQ(layout.visible.front(), 50);
  EXPECT_EQ(layout.visible.back(), 99);
  // Fewer levels than columns: all of them.
  EXPECT_EQ(NoiseChartLayout::make(600, 144, 60, {3, 4}).visible, (std::vector<int>{3, 4}));
}

TEST(NoiseChartLayout, ColumnDotsTopFirstByLevelAndThreshold) {
  struct Case {
    int threshold;
    int level;
    std::vector<Dot> dots;
  };
  // Seven rows: one step is 100 / 7 ≈ 14.3.
  const Case cases[] = {
      {60, -5, {}},  // a negative level draws nothing
      {60, 0, {T}},  // below one step: one transparent dot
      {60, 14, {T}},
      {60, 15, {G, G}},                      // dots 1 and 0
      {60, 100, {R, R, R, G, G, G, G, G}},   // dots 7..0; 5 to 7 above the threshold row 4
      {60, 72, {R, G, G, G, G, G}},          // n = 5
      {60, 71, {G, G, G, G, G}},             // n = 4: at the threshold row, not above it
      {0, 30, {R, R, G}},                    // threshold 0: everything above dot 0 is red
      {100, 100, {G, G, G, G, G, G, G, G}},  // threshold 100: nothing is red
      {60, 250, {R, R, R, G, G, G, G, G}},   // out of range: kept inside the area
  };
  for (const auto& c : cases) {
    const auto layout = NoiseChartLayout::make(600, 144, c.threshold, {});
    EXPECT_EQ(layout.column(c.level), c.dots) << "threshold " << c.threshold << ", level " << c.level;
  }
}
