// The dialog layer's keys, sent to the window as the window system would: Escape closes the top
// dialog when it may be closed, Enter runs its default button.
#include "dialogs/dialog_host.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/keyboard.h"
#include "widget/display_test.h"

namespace quilo {
namespace {

class DialogHostDisplay : public test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Made here, once the toolkit has its display.
    window_ = std::make_unique<Gtk::OffscreenWindow>();
    overlay_ = std::make_unique<Gtk::Overlay>();
    page_ = std::make_unique<Gtk::Label>("page");
    overlay_->add(*page_);
    window_->add(*overlay_);
    DialogHost::instance().attach(*overlay_);
    ASSERT_TRUE(showAndDraw(*window_));
  }
  void TearDown() override { closeAll(); }
  // The layer is one for the process: each test leaves it empty.
  static void closeAll() {
    while (DialogHost::instance().openCount() > 0) DialogHost::instance().closeTop();
  }

  struct Shown {
    Task<void> closed;
    Gtk::Button* button = nullptr;  // inside the dialog; the default one when asked for
    int clicks = 0;
  };
  // A dialog holding one button that counts its clicks.
  std::unique_ptr<Shown> show(bool dismissible, bool withDefault) {
    auto shown = std::make_unique<Shown>();
    auto button = std::make_unique<Gtk::Button>("OK");
    shown->button = button.get();
    button->signal_clicked().connect([raw = shown.get()] { ++raw->clicks; });
    shown->closed = DialogHost::instance().show(std::move(button), dismissible, withDefault ? shown->button : nullptr);
    return shown;
  }
  void press(guint keyval) { test::pressKey(*window_, keyval); }
  static bool closes(const Shown& shown) {
    return test::runUntil([&] { return shown.closed.done(); }, std::chrono::seconds(2));
  }

  std::unique_ptr<Gtk::OffscreenWindow> window_;
  std::unique_ptr<Gtk::Overlay> overlay_;
  std::unique_ptr<Gtk::Label> page_;
};

TEST_F(DialogHostDisplay, EscapeAndEnterActOnTheTopDialogAsItAllows) {
  struct Case {
    const char* name;
    bool dismissible;
    bool withDefault;
    guint key;
    bool closes;
    int clicks;
  } cases[] = {
      {"Escape closes a dismissible dialog", true, false, GDK_KEY_Escape, true, 0},
      {"Escape leaves a dialog that must be answered", false, true, GDK_KEY_Escape, false, 0},
      {"Enter runs the default button", false, true, GDK_KEY_Return, false, 1},
      {"the keypad's Enter too", true, true, GDK_KEY_KP_Enter, false, 1},
      {"Enter without a default button does nothing", true, false, GDK_KEY_Return, false, 0},
      {"other keys do nothing", true, true, GDK_KEY_a, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shown = show(c.dismissible, c.withDefault);
    ASSERT_EQ(DialogHost::instance().openCount(), 1u);
    press(c.key);
    EXPECT_EQ(DialogHost::instance().openCount(), c.closes ? 0u : 1u);
    EXPECT_EQ(shown->clicks, c.clicks);
    if (c.closes) EXPECT_TRUE(closes(*shown));
    closeAll();
  }
}

TEST_F(DialogHostDisplay, EscapeClosesOnlyTheTopDialog) {
  auto below = show(true, false);
  auto top = show(true, true);
  press(GDK_KEY_Escape);
  EXPECT_TRUE(closes(*top));
  EXPECT_EQ(DialogHost::instance().openCount(), 1u);
  press(GDK_KEY_Return);  // the dialog below has no default button
  EXPECT_EQ(below->clicks, 0);
  EXPECT_EQ(top->clicks, 0);
  press(GDK_KEY_Escape);
  EXPECT_TRUE(closes(*below));
  press(GDK_KEY_Escape);  // nothing open: the key is not the layer's
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
}

}  // namespace
}  // namespace quilo
