// What a person expects of a desktop program, in a real window beside a window manager (ctest runs
// this suite under openbox; elsewhere it skips): full screen by key and by double-click, Escape
// leaving it, M muting every baby, Ctrl+Q asking first while monitoring, Ctrl+, opening the
// settings, F1 the About window, and the window's size, place and maximized state kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/dialog_host.h"
#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "navigation/nested_routers.h"
#include "screens/app_routes.h"
#include "screens/desktop/about_dialog.h"
#include "screens/desktop/desktop_shortcuts.h"
#include "screens/desktop/window_geometry.h"
#include "support/memory_store.h"
#include "usecase/login_state.h"
#include "widget/window_mode.h"

// X11 last: its macros clash with names in the toolkit's C++ headers.
#include <gdk/gdkx.h>

namespace quilo {
namespace {

using namespace std::chrono_literals;
using test::runUntil;

// Drives the desktop shortcuts and the window geometry keeper with hand-made GDK events and a real
// window manager. DesktopHabits attaches a DesktopShortcuts to the monitoring fixture's window and
// counts delete events instead of letting the window close, so a quit shows up in closeRequests_.
// Results that arrive through the main loop, such as window states, dialogs and connections, are
// awaited with runUntil. DesktopWindowGeometry stands apart: it opens two windows of its own, one
// after the other, over one store_, so that the second starts from what the first one saved.
ApiSubject baby(const std::string& id, const std::string& name) { return ApiSubject{id, name, "default2"}; }

// A key as the window system delivers it to the window.
void press(Gtk::Window& window, guint keyval, guint state = 0) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference on the event's window, so the event must hold one of its own;
  // without the g_object_ref the window would lose a reference that belongs to the toolkit.
  event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  // Freed with g_free together with the event, so it has to be a heap copy and not a literal.
  event->key.string = g_strdup("");
  // GTK looks up input grabs by the event's device, so a key event has to name the seat's
  // keyboard, as doubleClick names its pointer.
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Dispatches before returning: the key handlers have run when press() comes back, which is why
  // some tests look at the open dialogs on the very next line.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void doubleClick(Gtk::Widget& widget) {
  // GDK announces a double click as a second ordinary press followed by GDK_2BUTTON_PRESS, so the
  // handlers under test see both kinds, in that order.
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_PRESS, GDK_2BUTTON_PRESS}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
    event->button.send_event = TRUE;
    event->button.button = GDK_BUTTON_PRIMARY;
    event->button.x = widget.get_allocated_width() / 2.0;
    event->button.y = widget.get_allocated_height() / 2.0;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// The X11 check has to come first, since the hint query is only valid for an X11 screen. The query
// looks at what the running window manager advertises, so a bare X server without one gives false.
bool windowManagerGrantsFullScreen() {
  auto* screen = gdk_screen_get_default();
  return GDK_IS_X11_SCREEN(screen) &&
         gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

class DesktopHabits : public test::MonitoringScreenFixture {
 protected:
  void SetUp() override {
    MonitoringScreenFixture::SetUp();
    // GTEST_SKIP returns from SetUp here and the test body does not run, but TearDown still does,
    // with shortcuts_ null and closing_ never connected.
    if (!windowManagerGrantsFullScreen()) GTEST_SKIP() << "no window manager: see the e2e.desktop_habits test";
    ui_->show(std::make_unique<Gtk::Label>("desktop"));
    shortcuts_ = std::make_unique<DesktopShortcuts>(window());
    // Returning true from the delete event keeps GTK from destroying the window, so a quit can be
    // counted and the test can go on after it.
    closing_ = window().signal_delete_event().connect([this](GdkEventAny*) {
      ++closeRequests_;
      return true;  // the fixture's window stays
    });
    // press() reads the window's GdkWindow, and the window manager acts only on a mapped window,
    // so no test starts before it is viewable.
    ASSERT_TRUE(runUntil([&] { return window().get_window() && window().get_window()->is_viewable(); }, 5s));
  }

  // The screenshot comes first, while the screen still stands; ui_ is checked because the base
  // SetUp may have stopped early. The shortcuts were built on the fixture's window and go before
  // the base class cleans up. LoginState is one instance for the whole process, so a sign-in set
  // by one test would otherwise reach the next.
  void TearDown() override {
    if (HasFailure() && ui_) ui_->screenshot("desktop-failure");
    closing_.disconnect();
    shortcuts_.reset();
    LoginState::instance().resetForTesting();
    MonitoringScreenFixture::TearDown();
  }

  Gtk::Window& window() { return ui_->window(); }
  // The window manager answers a full-screen request later, through the main loop, so the state is
  // polled and not read once.
  bool fullScreenBecomes(bool expected) {
    return runUntil([&] { return isFullscreen(window()) == expected; }, 5s);
  }
  std::shared_ptr<SubjectViewmodel> vm(const std::string& id) { return MonitoringSession::subjectViewmodel(id); }
  // A mute state that is not known yet counts as not muted.
  bool muted(const std::string& id) { return vm(id)->isMuted().value().value_or(false); }

  // Two babies in the grid, each with its child unit, linked.
  void monitorTwoBabies() {
    open({baby("baby-1", "Mia"), baby("baby-2", "Leo")});
    childFor("m-child", "baby-1");
    childFor("n-child", "baby-2");
    ASSERT_TRUE(runUntil(
        [&] {
          return vm("baby-1")->subjectUiState().value()->connectionStatus == ConnectionStatus::connected &&
                 vm("baby-2")->subjectUiState().value()->connectionStatus == ConnectionStatus::connected;
        },
        40s));
  }

  std::unique_ptr<DesktopShortcuts> shortcuts_;
  // Kept so that TearDown can disconnect the handler, which captures this fixture.
  sigc::connection closing_;
  int closeRequests_ = 0;
};

// Each step starts from the state the step before it left, so the order of the table is part of
// the test.
TEST_F(DesktopHabits, FullScreenKeys) {
  struct Step {
    guint keyval;
    bool fullScreenAfter;
  };
  const std::vector<Step> steps = {
      {GDK_KEY_F11, true},      // enters
      {GDK_KEY_F11, false},     // toggles back
      {GDK_KEY_F11, true},      //
      {GDK_KEY_Escape, false},  // leaves
      {GDK_KEY_Escape, false},  // does nothing more
  };
  // EXPECT lets the later steps run after a failure. The step number in the message counts from 0:
  // "step 2" is the third F11.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    press(window(), steps[i].keyval);
    EXPECT_TRUE(fullScreenBecomes(steps[i].fullScreenAfter)) << "step " << i;
  }
}

TEST_F(DesktopHabits, EscapeBelongsToAnOpenDialogBeforeFullScreen) {
  press(window(), GDK_KEY_F11);
  ASSERT_TRUE(fullScreenBecomes(true));
  // Starts the alert without waiting for its answer, which would not come while the test holds the
  // dialog open.
  spawn(showAlert("Hello", "", {DialogButton::make("OK")}));
  ASSERT_EQ(DialogHost::instance().openCount(), 1u);
  press(window(), GDK_KEY_Escape);
  EXPECT_TRUE(isFullscreen(window())) << "Escape went to full screen, not to the dialog";
}

TEST_F(DesktopHabits, SettingsOpenWithCtrlCommaOnlyForASignedInUser) {
  // The settings have a router of their own, apart from the main one, and the test gives it its
  // routes before the first key press.
  SettingsRouterConfiguration::getInstance().router()->setRoutes(settingsRoutes());
  LoginState::instance().setLoggedIn(false);
  press(window(), GDK_KEY_comma, GDK_CONTROL_MASK);
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
  LoginState::instance().setLoggedIn(true);
  press(window(), GDK_KEY_comma, GDK_CONTROL_MASK);
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(currentLocalizations().settings_title())); }, 5s));
  press(window(), GDK_KEY_comma, GDK_CONTROL_MASK);  // open already: not a second one
  EXPECT_EQ(DialogHost::instance().openCount(), 1u);
  ui_->screenshot("desktop-settings");
}

TEST_F(DesktopHabits, F1ShowsTheAboutWindow) {
  press(window(), GDK_KEY_F1);
  // Hands back the About window that is open, or null when there is none, as the last check of
  // this test relies on.
  auto* about = openAboutDialog();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->get_program_name(), "Quilo Lite");
  EXPECT_FALSE(about->get_version().empty());
  EXPECT_NE(about->get_license().raw().find("GStreamer"), std::string::npos) << "the libraries and their licences";
  EXPECT_TRUE(about->get_logo()) << "the program's icon from the bundle";
  EXPECT_EQ(about->get_transient_for(), &window());
  // The response GTK gives when a dialog is closed from its title bar, so this stands for the user
  // closing the window.
  about->response(Gtk::RESPONSE_DELETE_EVENT);
  EXPECT_EQ(openAboutDialog(), nullptr);
}

TEST_F(DesktopHabits, CtrlQQuitsAtOnceWhenNothingIsMonitored) {
  press(window(), GDK_KEY_q, GDK_CONTROL_MASK);
  EXPECT_TRUE(runUntil([&] { return closeRequests_ == 1; }, 5s));
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
}

TEST_F(DesktopHabits, WhileMonitoringMMutesEveryBabyAndCtrlQAsksFirst) {
  monitorTwoBabies();
  const auto& texts = currentLocalizations();
  // A mixed start tells "mute all" from "flip each": flipping would leave baby-1 muted and baby-2
  // audible, while the key must leave both muted. Only the second press, with both silent, turns
  // the sound on again.
  vm("baby-2")->switchMute(true);  // one already silent: M silences the other
  press(window(), GDK_KEY_m);
  EXPECT_TRUE(runUntil([&] { return muted("baby-1") && muted("baby-2"); }, 5s));
  press(window(), GDK_KEY_m);
  EXPECT_TRUE(runUntil([&] { return !muted("baby-1") && !muted("baby-2"); }, 5s));

  press(window(), GDK_KEY_q, GDK_CONTROL_MASK);
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts.quit_while_monitoring_title())); }, 5s));
  ui_->screenshot("desktop-quit-while-monitoring");
  press(window(), GDK_KEY_m);  // a dialog is open: the babies stay as they are
  EXPECT_FALSE(muted("baby-1"));
  ui_->textButton(std::string(texts.no_button_title()))->clicked();
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 0; }, 5s));
  EXPECT_EQ(closeRequests_, 0) << "No keeps the program open";

  // Asked a second time, because answering No must not count as consent for the next Ctrl+Q.
  press(window(), GDK_KEY_q, GDK_CONTROL_MASK);
  ASSERT_TRUE(runUntil([&] { return ui_->textButton(std::string(texts.yes_button_title())) != nullptr; }, 5s));
  ui_->textButton(std::string(texts.yes_button_title()))->clicked();
  EXPECT_TRUE(runUntil([&] { return closeRequests_ == 1; }, 5s));
}

TEST_F(DesktopHabits, DoubleClickOnABabysVideoTogglesFullScreen) {
  open({baby("baby-1", "Mia")});
  childFor("m-child", "baby-1");
  ASSERT_TRUE(runUntil(
      [&] { return vm("baby-1")->subjectUiState().value()->connectionStatus == ConnectionStatus::connected; }, 40s));
  // A linked child unit alone brings no picture here; the video is asked for separately and gets
  // its own wait below.
  vm("baby-1")->switchVideoOn(true);
  // Widgets are found by their accessible name, so the expected name is built from the same
  // localized text, with the baby's name filled in.
  const std::string name =
      formatStringWithOneArgument(std::string(currentLocalizations().monitoring_baby_video()), "Mia");
  ASSERT_TRUE(runUntil([&] { return ui_->named<Gtk::Widget>(name) != nullptr; }, 20s));
  auto* video = ui_->named<Gtk::Widget>(name);
  doubleClick(*video);
  EXPECT_TRUE(fullScreenBecomes(true));
  ui_->screenshot("desktop-video-full-screen");
  // Clicks the same widget again, so the video widget has to outlive the change to full screen.
  doubleClick(*video);
  EXPECT_TRUE(fullScreenBecomes(false));
}

// The geometry is the window manager's to grant too, so it sits in this suite.
class DesktopWindowGeometry : public ::testing::Test {
 protected:
  // The window manager probe reads the default GDK screen, so it runs after prepare().
  void SetUp() override {
    test::ScreenWindow::prepare();
    if (!windowManagerGrantsFullScreen()) GTEST_SKIP() << "no window manager: see the e2e.desktop_habits test";
  }

  // Members are destroyed in reverse order, so the keeper goes before the window it was built on.
  // The window lives on the heap, so its address stays the same when an Opened is moved.
  struct Opened {
    std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
    std::unique_ptr<WindowGeometryKeeper> keeper;
  };

  // The default 1280x720 differs on purpose from the 900x640 the test stores, so a restored size
  // cannot be mistaken for the default. The keeper is attached only once the window is on screen.
  Opened openWindow() {
    Opened opened;
    opened.window->set_default_size(1280, 720);
    opened.window->show();
    runUntil([&] { return opened.window->get_window()->is_viewable(); }, 5s);
    opened.keeper = std::make_unique<WindowGeometryKeeper>(*opened.window, store_);
    return opened;
  }

  // Empty until something has been saved. The text is read and parsed anew on each call, so a
  // runUntil around it notices the next write.
  std::optional<WindowGeometry> stored() {
    auto text = store_->getString(WindowGeometry::kStoreKey);
    return text ? WindowGeometry::fromMap(nlohmann::json::parse(*text)) : std::nullopt;
  }

  std::shared_ptr<test::MemoryStore> store_ = std::make_shared<test::MemoryStore>();
};

TEST_F(DesktopWindowGeometry, SizePlaceAndMaximizedStateComeBackOnTheNextStart) {
  {
    auto first = openWindow();
    first.window->resize(900, 640);
    first.window->move(40, 50);
    // The normal size must have reached the store before the window is maximized, since that is
    // the size checked afterwards. The empty check comes first because stored() may still hold
    // nothing.
    ASSERT_TRUE(runUntil([&] { return stored() && stored()->width == 900 && stored()->height == 640; }, 5s));
    EXPECT_TRUE(runUntil([&] { return stored()->x == 40 && stored()->y == 50; }, 5s)) << stored()->toJson().dump();
    first.window->maximize();
    ASSERT_TRUE(runUntil([&] { return stored()->maximized; }, 5s));
    EXPECT_EQ(stored()->width, 900) << "the size to return to, not the maximized one";
  }
  // The first window and its keeper ended with the block above; only store_ carries over, as
  // between two runs of the program.
  auto second = openWindow();
  EXPECT_TRUE(runUntil([&] { return second.window->is_maximized(); }, 5s));
  second.window->unmaximize();
  ASSERT_TRUE(runUntil([&] { return !second.window->is_maximized(); }, 5s));
  // Declared outside the lambda so that a failure message prints the last size and place that were
  // read.
  int width = 0, height = 0, x = 0, y = 0;
  EXPECT_TRUE(runUntil(
      [&] {
        second.window->get_size(width, height);
        second.window->get_position(x, y);
        return width == 900 && height == 640 && x == 40 && y == 50;
      },
      5s))
      << width << "x" << height << " at " << x << "," << y;
}

}  // namespace
}  // namespace quilo
