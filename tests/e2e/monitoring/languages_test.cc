// The monitoring screens in every language at 1280x720 and 800x600: no label is cut, ellipsized
// or wrapped past its box. Each language runs in its own process: the text table is chosen once.
#include <cstdlib>

#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "localization/localizations.h"
#include "screens/monitoring/master_viewmodel.h"

namespace quilo::test {
namespace {

// Runs one test per supported language, with two babies open, over the grid and then over the full
// screen of one of them. SetUp puts the language into the environment and only then lets the base
// fixture build the window, so the first use of a text already finds the right table. The test
// checks that table before it measures anything. At both sizes of both views the window is
// resized, clipped labels are reported, and a picture is kept whether or not the check passed.
class MonitoringLanguages : public MonitoringScreenFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    g_setenv("LANGUAGE", GetParam().c_str(), TRUE);
    MonitoringScreenFixture::SetUp();
  }

  void expectNothingClipped(const std::string& where) {
    const auto clipped = ui_->clippedLabels();
    // Comparing with an empty list below makes a failure print the clipped labels themselves; this
    // picture shows where they are.
    if (!clipped.empty()) ui_->screenshot("languages_" + GetParam() + "_" + where);
    EXPECT_EQ(clipped, std::vector<std::string>{}) << GetParam() << ", " << where;
  }
};

TEST_P(MonitoringLanguages, NoLabelIsClipped) {
  // Compares addresses, not texts: a process that had already settled on another language stops
  // here instead of measuring the wrong labels.
  ASSERT_EQ(&currentLocalizations(), &lookupAppLocalizations(GetParam())) << "the table of the language is used";
  open({ApiSubject{"baby-1", "Mia", "default2"}, ApiSubject{"baby-2", "Leo", "default3"}});
  // Only baby-1 gets a child unit, so the grid holds a linked cell beside one that is still
  // waiting, and the labels of both states are measured.
  childFor("m-child", "baby-1");
  const std::string awake(currentLocalizations().subject_status_active());
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(awake); }, 30s));
  for (auto [width, height] : {std::pair{1280, 720}, std::pair{800, 600}}) {
    const auto size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_TRUE(ui_->resize(width, height)) << "the grid fits " << size;
    expectNothingClipped("grid_" + size);
    ui_->screenshot("languages_" + GetParam() + "_grid_" + size);
  }
  getIfRegistered<MasterViewmodel>()->selectSubjectWithId("baby-1");
  // With baby-1 opened, the other baby's name leaves the window, which marks the end of the grid.
  ASSERT_TRUE(runUntil([&] { return !ui_->showsText("Leo"); }, 5s));
  for (auto [width, height] : {std::pair{800, 600}, std::pair{1280, 720}}) {
    const auto size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_TRUE(ui_->resize(width, height)) << "the full screen fits " << size;
    expectNothingClipped("full_screen_" + size);
    ui_->screenshot("languages_" + GetParam() + "_full_screen_" + size);
  }
}

INSTANTIATE_TEST_SUITE_P(All, MonitoringLanguages, ::testing::ValuesIn(supportedLanguages()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quilo::test
