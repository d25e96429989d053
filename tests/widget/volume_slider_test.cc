#include "widget/volume_slider.h"

#include <gtest/gtest.h>

using namespace quilo;
using Level = VolumeSliderModel::Level;

TEST(VolumeSliderModel, LevelBoundariesAreAtPoint33AndPoint66) {
  const std::pair<double, Level> cases[] = {
      {0.0, Level::low},    {0.32, Level::low},     {0.329, Level::low}, {0.33, Level::medium},
      {0.6, Level::medium}, {0.659, Level::medium}, {0.66, Level::high}, {1.0, Level::high},
  };
  for (const auto& [position, level] : cases) EXPECT_EQ(VolumeSliderModel::levelAt(position), level) << position;
  EXPECT_EQ(VolumeSliderModel(60).level(), Level::medium);  // the default threshold
}

TEST(VolumeSliderModel, AValueComesBackUnchangedWhenTheHandleIsOnlyTouched) {
  // 0.29 × 100 is 28.999… in floating point; a plain cut would lower the threshold.
  for (int value = 0; value <= 100; ++value) {
    VolumeSliderModel model(value);
    model.startDrag(300);
    EXPECT_EQ(model.endDrag(), value);
  }
  EXPECT_EQ(VolumeSliderModel(150).value(), 100);
  EXPECT_EQ(VolumeSliderModel(-5).value(), 0);
}

TEST(VolumeSliderModel, ReleasedValueFollowsThePointerAndStopsAtTheEnds) {
  const double track = VolumeSliderModel::trackWidth(368);  // 300
  ASSERT_EQ(track, 300);
  struct Case {
    int start;
    std::vector<double> moves;  // pointer travel since the press, one per motion event
    int released;
  };
  const Case cases[] = {
      {60, {-2000}, 0},        // far left sends 0
      {60, {2000}, 100},       // far right sends 100
      {60, {30}, 70},          // 30 of 300 is 10
      {60, {10, 20, 30}, 70},  // the travel is measured from the press, not added up per event
      {60, {90, -30}, 50},     // back again
      {0, {150}, 50},
  };
  for (const auto& c : cases) {
    VolumeSliderModel model(c.start);
    model.startDrag(track);
    for (double move : c.moves) model.dragTo(move, track);
    EXPECT_EQ(model.endDrag(), c.released) << "from " << c.start;
    EXPECT_FALSE(model.dragging());
  }
}

TEST(VolumeSliderModel, KeyboardStepsByWholeValuesWithinTheRange) {
  VolumeSliderModel model(60);
  model.step(1);
  EXPECT_EQ(model.value(), 61);
  model.step(-10);
  EXPECT_EQ(model.value(), 51);
  model.step(100);
  EXPECT_EQ(model.value(), 100);
  model.step(-200);
  EXPECT_EQ(model.value(), 0);
}
