// The monitoring screens on a display at double scale (GDK_SCALE=2): drawn at twice the pixels,
// laid out as at single scale, nothing cut. Run by ctest as e2e.double_scale, with GDK_SCALE=2 set
// before the toolkit starts; its screenshots show how sharp text, icons and video are.
#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "localization/localizations.h"
#include "screens/monitoring/master_viewmodel.h"

namespace quilo::test {
namespace {

class DoubleScale : public MonitoringScreenFixture {};

TEST_F(DoubleScale, TheGridAndFullScreenAreDrawnAtTwiceThePixelsWithNothingCut) {
  open({ApiSubject{"baby-1", "Mia", "default2"}, ApiSubject{"baby-2", "Leo", "default3"}});
  childFor("m-child", "baby-1");
  const std::string awake(currentLocalizations().subject_status_active());
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(awake); }, 30s));
  ASSERT_EQ(ui_->window().get_scale_factor(), 2) << "run with GDK_SCALE=2";
  ASSERT_TRUE(ui_->resize(1280, 720));
  EXPECT_EQ(ui_->window().get_window()->get_width() * 2, 2560) << "logical size as at single scale";
  EXPECT_EQ(ui_->clippedLabels(), std::vector<std::string>{}) << "grid";
  ui_->screenshot("double-scale-grid");
  getIfRegistered<MasterViewmodel>()->selectSubjectWithId("baby-1");
  ASSERT_TRUE(runUntil([&] { return !ui_->showsText("Leo"); }, 5s));
  ASSERT_TRUE(ui_->resize(1280, 720));  // and laid out
  EXPECT_EQ(ui_->clippedLabels(), std::vector<std::string>{}) << "full screen";
  ui_->screenshot("double-scale-full-screen");
}

}  // namespace
}  // namespace quilo::test
