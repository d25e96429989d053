// The five-digit field in a real window: typing, paste, Backspace and focus, as a table of
// keyboard scripts.
#include "screens/pairing/five_digits_field.h"

#include <gtkmm/offscreenwindow.h>

#include <memory>
#include <string>
#include <vector>

#include "support/keyboard.h"
#include "widget/display_test.h"

namespace quilo {
namespace {

using test::runUntil;

// One step of a script: type a key (a character, or '<' for Backspace), paste a text, or put the
// focus on a box (its text selected, as a click or Tab does).
struct Step {
  enum Kind { type, paste, focus } kind;
  std::string text;
  int box = 0;
};
Step keys(std::string text) { return {Step::type, std::move(text)}; }
Step pasted(std::string text) { return {Step::paste, std::move(text)}; }
Step focusOn(int box) { return {Step::focus, {}, box}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> boxes;
  std::vector<std::string> sent;
  int focused;  // -1: no box has the focus
};

class FiveDigitsFieldDisplay : public test::DisplayTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
    DisplayTest::SetUp();
    if (!IsSkipped() && !HasFailure()) window_ = std::make_unique<Gtk::OffscreenWindow>();
  }

  int focusedBox(FiveDigitsField& field) {
    for (int i = 0; i < FiveDigitsField::kLength; ++i)
      if (field.box(i).is_focus() && window_->get_focus() == &field.box(i)) return i;
    return -1;
  }

  std::unique_ptr<Gtk::OffscreenWindow> window_;  // made once the display is open
};

TEST_P(FiveDigitsFieldDisplay, FollowsTheScript) {
  const Case& c = GetParam();
  std::vector<std::string> sent;
  FiveDigitsField field([&](const std::string& code) { sent.push_back(code); }, "code");
  window_->add(field);
  ASSERT_TRUE(showAndDraw(*window_));
  ASSERT_EQ(focusedBox(field), 0) << "the first box takes the focus";

  for (const auto& step : c.steps) {
    if (step.kind == Step::focus) {
      field.box(step.box).grab_focus();
    } else if (step.kind == Step::paste) {
      auto* entry = dynamic_cast<Gtk::Entry*>(window_->get_focus());
      ASSERT_NE(entry, nullptr);
      auto clipboard = Gtk::Clipboard::get();
      clipboard->set_text(step.text);
      entry->paste_clipboard();
      // Requests are answered in order: once this one has its text, the paste has had its own.
      clipboard->wait_for_text();
      runUntil([] { return !g_main_context_pending(nullptr); });
    } else {
      test::typeKeys(*window_, step.text);
    }
  }

  for (int i = 0; i < FiveDigitsField::kLength; ++i) {
    EXPECT_EQ(field.box(i).get_text(), c.boxes[static_cast<std::size_t>(i)]) << "box " << i + 1;
  }
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(focusedBox(field), c.focused);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FiveDigitsFieldDisplay,
    ::testing::Values(
        Case{"TypingFillsTheBoxesInTurnAndSendsOnce", {keys("12345")}, {"1", "2", "3", "4", "5"}, {"12345"}, -1},
        Case{"LettersAndSignsAreRefused", {keys("a+ -"), keys("7"), keys("x")}, {"7", "", "", "", ""}, {}, 1},
        Case{"PasteKeepsTheFirstDigitOnly", {pasted("x7-98")}, {"7", "", "", "", ""}, {}, 1},
        Case{"PasteWithoutDigitsChangesNothing", {pasted("abc")}, {"", "", "", "", ""}, {}, 0},
        Case{"BackspaceInAnEmptyBoxClearsThePreviousOne", {keys("12<")}, {"1", "", "", "", ""}, {}, 1},
        Case{"BackspaceInTheEmptyFirstBoxDoesNothing", {keys("<")}, {"", "", "", "", ""}, {}, 0},
        Case{"EditingACompleteCodeSendsItAgain",
             {keys("12345"), focusOn(2), keys("9")},
             {"1", "2", "9", "4", "5"},
             {"12345", "12945"},
             3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quilo

namespace quilo {
namespace {

class FiveDigitsFieldRightToLeftDisplay : public test::DisplayTest {};

// A code reads left to right even where the window's text runs right to left.
TEST_F(FiveDigitsFieldRightToLeftDisplay, TheFirstBoxStaysOnTheLeft) {
  Gtk::Widget::set_default_direction(Gtk::TEXT_DIR_RTL);
  Gtk::OffscreenWindow window;
  FiveDigitsField field([](const std::string&) {}, "code");
  window.add(field);
  const bool drawn = showAndDraw(window);
  Gtk::Widget::set_default_direction(Gtk::TEXT_DIR_LTR);
  ASSERT_TRUE(drawn);
  EXPECT_LT(field.box(0).get_allocation().get_x(), field.box(4).get_allocation().get_x());
}

}  // namespace
}  // namespace quilo
