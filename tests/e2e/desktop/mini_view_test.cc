// The mini view beside a window manager (ctest runs this suite under openbox; elsewhere it skips):
// opened from a baby's full-screen view, it shows the baby's live video, status line and sound
// level in a small window that the window manager keeps above the others, and gives the video
// back when it closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_localizations.h"
#include "base/gobject_ptr.h"
#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/master_subject.h"
#include "screens/monitoring/mini_view.h"

// X11 last: its macros clash with names in the toolkit's C++ headers.
#include <gdk/gdkx.h>

namespace quilo {
namespace {

using namespace std::chrono_literals;
using test::runUntil;

// What the window manager wrote into the window's _NET_WM_STATE.
bool netWmStateHas(GdkWindow* window, const char* atomName) {
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  // Fails when the window has no such property, which counts as "state not set". The limit is in
  // bytes: 64 * 4 = 256, room for 64 atoms of four bytes on the X side.
  if (!gdk_property_get(window, gdk_atom_intern("_NET_WM_STATE", FALSE), gdk_atom_intern("ATOM", FALSE), 0, 64 * 4,
                        FALSE, &type, &format, &length, &data) ||
      !data) {
    return false;
  }
  // GDK allocates the data and leaves it to the caller; from here it is freed on every way out.
  GMallocPtr<guchar> owned(data);
  // GDK hands X atoms over as its own.
  const GdkAtom wanted = gdk_atom_intern(atomName, FALSE);
  const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
  bool found = false;
  // The length comes back in bytes of GdkAtom, which is as wide as a pointer: two atoms on a
  // 64-bit machine give 16, and 16 / 8 = 2 rounds.
  for (std::size_t i = 0; i < length / sizeof(GdkAtom); ++i) found = found || atoms[i] == wanted;
  return found;
}

// Visits the parent before its children, depth first. The children are taken as a list beforehand,
// so a visitor may look at widgets but must not destroy them.
void walk(Gtk::Widget& widget, const std::function<void(Gtk::Widget&)>& visit) {
  visit(widget);
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) walk(*child, visit);
  }
}

// The first match in walk order wins. Unmapped widgets are passed over, so a hidden widget with
// the right name does not count, and the result is null when nothing of type W fits.
template <typename W = Gtk::Widget>
W* namedIn(Gtk::Widget& root, const std::string& name) {
  W* found = nullptr;
  walk(root, [&](Gtk::Widget& w) {
    auto* typed = dynamic_cast<W*>(&w);
    if (!found && typed && w.get_mapped() && w.get_accessible() && w.get_accessible()->get_name() == name)
      found = typed;
  });
  return found;
}

// A mini view that is merely hidden counts as closed. The tests call this afresh in each poll
// instead of keeping the pointer, since closing may destroy the window.
MiniView* openMiniView() {
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (auto* mini = dynamic_cast<MiniView*>(window); mini && mini->get_visible()) return mini;
  }
  return nullptr;
}

// Asks for the "above" hint itself, because a window manager may support full screen without it.
bool windowManagerKeepsAbove() {
  auto* screen = gdk_screen_get_default();
  return GDK_IS_X11_SCREEN(screen) &&
         gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"));
}

class DesktopMiniView : public test::MonitoringScreenFixture {
 protected:
  void SetUp() override {
    MonitoringScreenFixture::SetUp();
    if (!windowManagerKeepsAbove()) GTEST_SKIP() << "no window manager: see the e2e.desktop_habits test";
  }
  // The picture has to be taken before the base class takes the screen down.
  void TearDown() override {
    if (HasFailure() && ui_) ui_->screenshot("mini-view-failure");
    MonitoringScreenFixture::TearDown();
  }
};

TEST_F(DesktopMiniView, ShowsTheBabysLiveVideoAboveOtherWindowsAndGivesItBack) {
  open({ApiSubject{"baby-1", "Mia", "default2"}});
  childFor("m-child", "baby-1");
  auto vm = MonitoringSession::subjectViewmodel("baby-1");
  ASSERT_TRUE(
      runUntil([&] { return vm->subjectUiState().value()->connectionStatus == ConnectionStatus::connected; }, 40s));
  vm->switchVideoOn(true);
  const auto& texts = currentLocalizations();
  // One accessible name serves for the main window and the mini view; which window is searched
  // tells where the video is.
  const std::string videoName = formatStringWithOneArgument(std::string(texts.monitoring_baby_video()), "Mia");
  ASSERT_TRUE(runUntil([&] { return ui_->named(videoName) != nullptr; }, 20s));

  auto* button = ui_->button(std::string(texts.mini_view_open()));
  ASSERT_NE(button, nullptr) << "the full-screen view offers the mini view";
  EXPECT_EQ(std::string(button->get_tooltip_text()), texts.mini_view_open());
  EXPECT_EQ(button->get_accessible()->get_role(), Atk::ROLE_PUSH_BUTTON);
  button->clicked();
  // The order of the conditions matters: the window may not exist yet, and once it does it may not
  // have its GdkWindow.
  ASSERT_TRUE(runUntil(
      [&] { return openMiniView() && openMiniView()->get_window() && openMiniView()->get_window()->is_viewable(); },
      5s));
  auto* mini = openMiniView();
  EXPECT_EQ(mini->get_title(), "Mia");

  // Above the others: the window manager granted the request.
  GdkWindow* gdkWindow = mini->get_window()->gobj();
  // This flag is GDK's own record of the window's state; the property read after it comes from the
  // X server.
  EXPECT_TRUE(runUntil([&] { return (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ABOVE) != 0; }, 5s));
  EXPECT_TRUE(netWmStateHas(gdkWindow, "_NET_WM_STATE_ABOVE"));

  // The live video, its status line and the sound level.
  ASSERT_TRUE(runUntil([&] { return namedIn(*mini, videoName) != nullptr; }, 5s)) << "no video in the mini view";
  auto renderer = vm->masterSubject()->remoteRenderer();
  // The counter only tells something as a difference: starting from 50 frames, the check passes at
  // 61. A frozen last picture would not raise it.
  const auto frames = renderer->framesReceived();
  EXPECT_TRUE(runUntil([&] { return renderer->framesReceived() > frames + 10; }, 10s)) << "the video stands still";
  // Builds the expected line from the state the view-model holds now, with unknown standing in
  // while no activity has been reported.
  const std::string status(getStatusText(
      ConnectionStatus::connected, vm->masterSubject()->activeState().value().value_or(ActiveState::unknown), texts));
  bool statusShown = false;
  walk(*mini, [&](Gtk::Widget& w) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&w); label && label->get_mapped() && label->get_text() == status) {
      statusShown = true;
    }
  });
  EXPECT_TRUE(statusShown) << status;
  auto* level = namedIn<Gtk::LevelBar>(*mini, std::string(texts.mini_view_sound_level()));
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(runUntil([&] { return level->get_value() > 0; }, 10s)) << "the child's tone shows as sound";

  // Movable and resizable.
  mini->resize(480, 320);
  mini->move(60, 70);
  EXPECT_TRUE(runUntil(
      [&] {
        // Size and place are granted separately, so both are read in each poll and must be right
        // at the same moment.
        int width = 0, height = 0, x = 0, y = 0;
        mini->get_size(width, height);
        mini->get_position(x, y);
        return width == 480 && height == 320 && x == 60 && y == 70;
      },
      5s));
  ui_->screenshot("mini-view");

  // close() only requests the closing, which happens later in the main loop, so the test waits;
  // mini and gdkWindow must not be used after this.
  mini->close();
  ASSERT_TRUE(runUntil([&] { return openMiniView() == nullptr; }, 5s));
  // The named box can be there without a picture in it, so its child is what shows that the video
  // has returned.
  auto* back = ui_->named<Gtk::EventBox>(videoName);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(runUntil([&] { return back->get_child() != nullptr; }, 5s)) << "the full-screen view has its video back";
}

}  // namespace
}  // namespace quilo
