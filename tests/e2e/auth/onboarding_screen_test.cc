// The introduction of a first start: pages, keys, and that finishing or skipping is remembered.
#include "e2e/auth/sign_in_fixture.h"

namespace quilo::test {
namespace {

// Drives the introduction with button presses and key events in the fixture's window, then asks
// the user repository whether the finish was recorded. Page turns are awaited with runUntil,
// because a new page need not be there when the press or key returns. gtest builds a new fixture
// object per test, with its own store and repositories, so a finish recorded in one test does not
// reach the next.
class OnboardingScreen : public SignInFixture {
 protected:
  std::string text(std::string_view t) { return std::string(t); }
  bool shows(std::string_view t) { return ui_->showsText(text(t)); }
  bool buttonShown(std::string_view name) { return ui_->named<Gtk::Button>(text(name)) != nullptr; }
};

TEST_F(OnboardingScreen, ThePagesEndWithGetStartedWhichIsRemembered) {
  go(routes::kOnboarding);
  EXPECT_TRUE(shows(texts_.onboarding_welcome_subtitle_quilo_lite()));
  EXPECT_FALSE(buttonShown(texts_.onboarding_get_started())) << "only on the last page";
  ui_->screenshot("onboarding_1");
  press(text(texts_.general_button_next()));
  ASSERT_TRUE(runUntil([&] { return shows(texts_.onboarding_how_it_works_subtitle_quilo_lite()); }, 5s));
  press(text(texts_.general_button_next()));
  ASSERT_TRUE(runUntil([&] { return shows(texts_.onboarding_benefits_monitor_quilo_lite()); }, 5s));
  ui_->screenshot("onboarding_3");
  EXPECT_FALSE(buttonShown(texts_.skip_tutorial()));
  EXPECT_FALSE(buttonShown(texts_.general_button_next()));
  // Checked before the press, so the later true comes from the button and not from reaching the
  // last page.
  EXPECT_FALSE(users_->hasFinishedOnboarding());
  press(text(texts_.onboarding_get_started()));
  ASSERT_TRUE(waitFor(routes::kAuth));
  EXPECT_TRUE(users_->hasFinishedOnboarding());
}

TEST_F(OnboardingScreen, SkippingOnTheFirstPageIsRemembered) {
  go(routes::kOnboarding);
  press(text(texts_.skip_tutorial()));
  ASSERT_TRUE(waitFor(routes::kAuth));
  EXPECT_TRUE(users_->hasFinishedOnboarding());
}

TEST_F(OnboardingScreen, ArrowKeysTurnThePages) {
  go(routes::kOnboarding);
  auto* next = ui_->named<Gtk::Button>(text(texts_.general_button_next()));
  ASSERT_NE(next, nullptr);
  // The window is kept, not the button: the last page has no such button, but the keys still need
  // a target there.
  auto* window = next->get_toplevel();
  // As the window delivers a key: to the focused control, then up to the screen.
  auto key = [&](guint keyval) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.keyval = keyval;
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own;
    // otherwise it would give up the widget's.
    event->key.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
    gtk_widget_event(GTK_WIDGET(window->gobj()), event);
    gdk_event_free(event);
  };
  key(GDK_KEY_Right);
  key(GDK_KEY_Right);
  ASSERT_TRUE(runUntil([&] { return buttonShown(texts_.onboarding_get_started()); }, 5s));
  // One step back from the last page, where the next button is absent, so its return shows the
  // turn.
  key(GDK_KEY_Left);
  ASSERT_TRUE(runUntil([&] { return buttonShown(texts_.general_button_next()); }, 5s));
}

}  // namespace
}  // namespace quilo::test
