// The link quality mark on the real monitoring screen over a live loopback link.
#include <gtest/gtest.h>

#include "app_localizations.h"
#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "localization/localizations.h"
#include "screens/monitoring/link_quality_mark.h"

namespace quilo {
namespace {

// Runs one child unit per case with a given share of dropped packets, switches the video on once
// the link is up, and waits until the mark on the screen reaches the grade of that case. The
// accessible name and the tooltip are read only after that, so they are checked against a settled
// grade. The mark is searched for again on each use, so no pointer to it is kept while the screen
// changes.
class LinkQualityMarkTest : public test::MonitoringScreenFixture,
                            public ::testing::WithParamInterface<std::pair<const char*, LinkGrade>> {
 protected:
  void TearDown() override {
    // Taken before the base TearDown, which destroys the window.
    if (HasFailure()) ui_->screenshot("quality-failure");
    MonitoringScreenFixture::TearDown();
  }
  LinkQualityMark* mark() {
    // Stays null while no mark is mapped, so callers test the result before reading a grade. With
    // several mapped marks the last one walked wins.
    LinkQualityMark* found = nullptr;
    ui_->walk([&](Gtk::Widget& w) {
      if (auto* m = dynamic_cast<LinkQualityMark*>(&w); m && m->get_mapped()) found = m;
    });
    return found;
  }
};

TEST_P(LinkQualityMarkTest, ShowsTheGradeOfTheLiveLinkWithItsFigures) {
  const auto [dropPercent, expected] = GetParam();
  open({ApiSubject{"baby-1", "Mia", "default2"}});
  childFor("m-child", "baby-1", {"--drop-percent", dropPercent});
  auto vm = MonitoringSession::subjectViewmodel("baby-1");
  ASSERT_TRUE(
      runUntil([&] { return vm->subjectUiState().value()->connectionStatus == ConnectionStatus::connected; }, 40s));
  vm->switchVideoOn(true);
  ASSERT_TRUE(runUntil([&] { return mark() && mark()->grade() == expected; }, 30s))
      << "the mark shows " << static_cast<int>(mark() ? mark()->grade() : LinkGrade::unknown);
  const auto& texts = currentLocalizations();
  EXPECT_EQ(mark()->get_accessible()->get_name(), linkGradeText(expected, texts));
  const std::string tooltip = mark()->get_tooltip_text();
  EXPECT_NE(tooltip.find(std::string(texts.link_quality_loss())), std::string::npos) << tooltip;
  EXPECT_NE(tooltip.find("640 × 360"), std::string::npos) << tooltip;
  EXPECT_NE(tooltip.find(std::string(texts.link_quality_direct())), std::string::npos) << tooltip;
  ui_->screenshot(std::string("quality-") + (expected == LinkGrade::good ? "good" : "poor"));
}

// The first value goes to the child unit as the argument after --drop-percent: "0" must end as
// good and is named Clean, "20" must end as poor and is named Lossy.
INSTANTIATE_TEST_SUITE_P(, LinkQualityMarkTest,
                         ::testing::Values(std::pair{"0", LinkGrade::good}, std::pair{"20", LinkGrade::poor}),
                         [](const auto& info) { return info.param.second == LinkGrade::good ? "Clean" : "Lossy"; });

}  // namespace
}  // namespace quilo
