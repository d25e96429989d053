/*
 * Runs the grid arithmetic for several subjects and the battery icon choice against tables of
 * inputs and expected results. The cases share no state, so a new one can go anywhere in its
 * table.
 */
#include "screens/monitoring/multi_subject_layout.h"

#include <gtest/gtest.h>

#include "screens/monitoring/monitoring_icons.h"

namespace quilo {
namespace {

TEST(MultiSubjectLayout, RowsWidthsAndHeightsFollowTheAreaAndTheCount) {
  struct Case {
    const char* name;
    int count;
    double width, height;
    // An item is as wide as the area divided by its own row's count, so a shorter row has wider
    // items: 5 in 1256 gives three of 418.67 and two of 628. Rows split the height but here never
    // drop below 500: 642 / 2 = 321 becomes 500. Each case with several rows scrolls, even where 2
    // x 550 fills 1100 exactly.
    GridLayout expected;
  };
  const Case cases[] = {
      {"3 in 1500x900: one row", 3, 1500, 900, {{{3, 500}}, 900, false}},
      {"3 in 1500x1100: rather two rows", 3, 1500, 1100, {{{2, 750}, {1, 1500}}, 550, true}},
      {"4 in 1100x700: two rows of two", 4, 1100, 700, {{{2, 550}, {2, 550}}, 500, true}},
      {"1 fills the area", 1, 1256, 642, {{{1, 1256}}, 642, false}},
      {"2 side by side", 2, 1256, 642, {{{2, 628}}, 642, false}},
      {"5 in 1256x642", 5, 1256, 642, {{{3, 1256.0 / 3}, {2, 628}}, 500, true}},
      {"8 in 800x600: two per row", 8, 800, 600, {{{2, 400}, {2, 400}, {2, 400}, {2, 400}}, 500, true}},
      {"narrow: one per row", 2, 300, 1200, {{{1, 300}, {1, 300}}, 600, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = multiSubjectLayout(c.count, c.width, c.height);
    // Ends the test on a different row count, because the loop below indexes both vectors with the
    // same i.
    ASSERT_EQ(layout.rows.size(), c.expected.rows.size());
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
      EXPECT_EQ(layout.rows[i].count, c.expected.rows[i].count);
      EXPECT_DOUBLE_EQ(layout.rows[i].itemWidth, c.expected.rows[i].itemWidth);
    }
    EXPECT_DOUBLE_EQ(layout.itemHeight, c.expected.itemHeight);
    EXPECT_EQ(layout.scrolls, c.expected.scrolls);
  }
  EXPECT_TRUE(multiSubjectLayout(0, 1000, 700).rows.empty());
}

// Charging wins over the level, so 10 does not show the dead icon. The full and unknown states go
// by the level alone; 90 and 89, like 25 and 24, lie on either side of a change of icon.
TEST(MonitoringIcons, BatteryByStateThenLevel) {
  const std::pair<Battery, std::string_view> cases[] = {
      {{90, BatteryState::unplugged}, "assets/images/ic_battery_full.svg"},
      {{89, BatteryState::unplugged}, "assets/images/ic_battery_75.svg"},
      {{50, BatteryState::full}, "assets/images/ic_battery_50.svg"},
      {{25, BatteryState::unknown}, "assets/images/ic_battery_low.svg"},
      {{24, BatteryState::unplugged}, "assets/images/ic_battery_dead.svg"},
      {{10, BatteryState::charging}, "assets/images/ic_battery_charging.svg"},
  };
  for (const auto& [battery, icon] : cases) EXPECT_EQ(monitoring_icons::battery(battery), icon) << battery.level;
}

}  // namespace
}  // namespace quilo
