// The segmented button: one segment always selected, a second click on it does not unselect it.
#include "widget/controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "widget/display_test.h"

namespace quilo {
namespace {

// Fixture with a three-segment button that starts on "week", shown in an off-screen window.
// chosen_ records each value the callback reports, in order.
class SegmentedButtonDisplay : public test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // A skip or a failed assertion in the base SetUp returns only from that function. Without this
    // check the code below would go on to create widgets with no display.
    if (IsSkipped() || HasFatalFailure()) return;
    control_ = std::make_unique<SegmentedButton>(
        std::vector<std::pair<std::string, std::string>>{{"Day", "day"}, {"Week", "week"}, {"Month", "month"}}, "week",
        [this](const std::string& value) { chosen_.push_back(value); });
    window_ = std::make_unique<Gtk::OffscreenWindow>();  // once the toolkit has its display
    window_->add(*control_);
    ASSERT_TRUE(showAndDraw(*window_));
  }

  Gtk::ToggleButton& segment(std::size_t i) {
    // Relies on the children being in the order of the labels, 0 for "Day" to 2 for "Month". An
    // index past the end throws from at().
    return *dynamic_cast<Gtk::ToggleButton*>(control_->get_children().at(i));
  }
  std::vector<bool> active() {
    std::vector<bool> states;
    for (std::size_t i = 0; i < 3; ++i) states.push_back(segment(i).get_active());
    return states;
  }

  std::unique_ptr<Gtk::OffscreenWindow> window_;
  std::unique_ptr<SegmentedButton> control_;  // goes first, out of its window
  std::vector<std::string> chosen_;
};

TEST_F(SegmentedButtonDisplay, ClickingTheSelectedSegmentKeepsItSelected) {
  ASSERT_EQ(active(), (std::vector<bool>{false, true, false}));
  segment(1).clicked();
  segment(1).clicked();
  EXPECT_EQ(active(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(control_->selected(), "week");
  // Clicking what is already selected is no change, so the callback must stay silent.
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(SegmentedButtonDisplay, ClickingAnotherSegmentMovesTheSelection) {
  segment(2).clicked();
  EXPECT_EQ(active(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(control_->selected(), "month");
  segment(0).clicked();
  EXPECT_EQ(active(), (std::vector<bool>{true, false, false}));
  // One callback for each change made by a click, in click order; the segment that loses the
  // selection reports nothing.
  EXPECT_EQ(chosen_, (std::vector<std::string>{"month", "day"}));
  control_->select("week");  // set from the model: no callback
  EXPECT_EQ(active(), (std::vector<bool>{false, true, false}));
  // Still the two clicks from before, which shows that select() moved the selection silently.
  EXPECT_EQ(chosen_.size(), 2u);
}

}  // namespace
}  // namespace quilo
