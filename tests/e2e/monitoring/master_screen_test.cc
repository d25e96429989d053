// The monitoring screen in a real window, against simulated child units on a real broker: what
// a parent sees and clicks. Leaves screenshots of its steps in screenshots/ of the test directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dialogs/dialog_host.h"
#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "widget/icon_button.h"

namespace quilo {
namespace {

// Drives the monitoring screen through its buttons, texts and view models and compares what the
// window shows with what the view models and the child units report. Tests open a session first
// and start the child units afterwards, then poll with runUntil, because links, reports and
// redraws arrive while the main loop runs. Texts such as "Awake" or "Back" are written in English
// here, so the tests need the English text table. A failed test leaves one more picture before the
// window is destroyed.
ApiSubject baby(const std::string& id, const std::string& name) { return ApiSubject{id, name, "default2"}; }

class MasterScreenTest : public test::MonitoringScreenFixture {
 protected:
  void TearDown() override {
    if (HasFailure()) screenshot("failure");
    MonitoringScreenFixture::TearDown();
  }

  IconButton* button(const std::string& name) { return ui_->button(name); }
  IconToggleButton* toggle(const std::string& name) { return ui_->toggle(name); }
  bool showsText(const std::string& text) { return ui_->showsText(text); }
  // Null once the session no longer monitors the baby, which the stop test relies on.
  std::shared_ptr<SubjectViewmodel> vm(const std::string& id) { return MonitoringSession::subjectViewmodel(id); }

  void screenshot(const std::string& name) { ui_->screenshot("monitoring-" + name); }

  // Opens the first `count` babies with a child each: every cell shows its own baby's live video,
  // in the order the babies were chosen, row by row.
  void expectLiveVideoInReadingOrder(std::size_t count, std::size_t expectedRows) {
    // Holds four babies, so count may be at most 4; a larger one would run past the end of the
    // list.
    const std::vector<ApiSubject> all = {baby("baby-1", "Mia"), baby("baby-2", "Leo"), baby("baby-3", "Ava"),
                                         baby("baby-4", "Noah")};
    std::vector<ApiSubject> babies(all.begin(), all.begin() + static_cast<long>(count));
    open(babies);
    for (const auto& b : babies) childFor("child-" + b.uuid, b.uuid);
    ASSERT_TRUE(runUntil(
        [&] {
          for (const auto& b : babies)
            if (vm(b.uuid)->subjectUiState().value()->connectionStatus != ConnectionStatus::connected) return false;
          return true;
        },
        60s));
    // The videos are switched on only after every baby is connected, so a link that fails shows up
    // in the wait above and not as missing frames.
    for (const auto& b : babies) vm(b.uuid)->switchVideoOn(true);
    ASSERT_TRUE(runUntil(
        [&] {
          // Ten frames from each baby show a running stream, which a single first frame would not.
          for (const auto& b : babies)
            if (vm(b.uuid)->masterSubject()->remoteRenderer()->framesReceived() < 10) return false;
          return true;
        },
        30s));
    std::vector<std::pair<int, int>> places;  // (y, x) of each baby's video
    for (const auto& b : babies) {
      // The lookup uses the localized video name with the baby's name filled in, which ties each
      // place below to one baby.
      auto* video = ui_->named<Gtk::Widget>(
          formatStringWithOneArgument(std::string(currentLocalizations().monitoring_baby_video()), b.name));
      ASSERT_NE(video, nullptr) << b.name << " shows no video";
      int x = 0, y = 0;
      // Moves the widget's own corner into window coordinates; only then can places from different
      // cells be compared.
      video->translate_coordinates(*video->get_toplevel(), 0, 0, x, y);
      EXPECT_GT(video->get_allocated_width(), 100) << b.name;
      // With y first, the order of pairs is the reading order: (0,0), (0,640), (360,0), (360,640)
      // is sorted, while the same cells with the two rows swapped are not.
      places.emplace_back(y, x);
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << "cells out of reading order";
    std::set<int> rows;
    // Cells of one row share the same y, so the set keeps one entry per row: the four places
    // (0,0), (0,640), (360,0), (360,640) leave 0 and 360, two rows.
    for (const auto& place : places) rows.insert(place.first);
    EXPECT_EQ(rows.size(), expectedRows);
    screenshot("grid-" + std::to_string(count));
  }
};

TEST_F(MasterScreenTest, OneBabyFullScreenShowsItsLiveVideoOnceTheLinkIsUp) {
  open({baby("baby-1", "Mia")});
  childFor("m-child", "baby-1");  // after the screen subscribed: its first reports are seen
  ASSERT_TRUE(runUntil([&] { return showsText("Awake"); }, 30s));
  screenshot("single-connected");
  auto* video = toggle("Video");
  ASSERT_NE(video, nullptr);
  // isActive tells whether the button takes clicks, and get_active whether it is shown as on. Here
  // it must take the click that follows.
  EXPECT_TRUE(video->isActive());
  video->clicked();
  const auto& renderer = vm("baby-1")->masterSubject()->remoteRenderer();
  EXPECT_TRUE(runUntil([&] { return renderer->framesReceived() > 10; }, 20s));
  EXPECT_TRUE(button("Battery: 87 %") == nullptr);  // an image, not a button
  screenshot("single-video");
}

TEST_F(MasterScreenTest, TalkBackFromTheScreenReachesTheChild) {
  open({baby("baby-1", "Mia")});
  auto& child = childFor("m-child", "baby-1");
  ASSERT_TRUE(runUntil([&] { return showsText("Awake"); }, 30s));
  // Checked before the click, so that the line awaited later can only come from talking.
  EXPECT_FALSE(child.saw("talkback-audio"));
  auto* talk = toggle(std::string(currentLocalizations().monitoring_talk_button()));
  ASSERT_NE(talk, nullptr);
  EXPECT_FALSE(talk->get_active());
  talk->clicked();
  // The value is optional, and an unset one counts as not talking.
  EXPECT_TRUE(runUntil([&] { return vm("baby-1")->isTalking().value().value_or(false); }, 5s));
  EXPECT_TRUE(talk->get_active()) << "talking is not shown as on";
  EXPECT_TRUE(runUntil([&] { return child.saw("talkback-audio"); }, 20s)) << "the child hears nothing";
  screenshot("single-talking");
}

TEST_F(MasterScreenTest, ButtonsIgnoreClicksWhileTheLinkIsNotUp) {
  open({baby("baby-1", "Mia")});  // no child unit: the link never comes
  ASSERT_TRUE(runUntil([&] { return showsText("Connecting"); }, 10s));
  auto* video = toggle("Video");
  ASSERT_NE(video, nullptr);
  EXPECT_FALSE(video->isActive());
  video->clicked();
  // Both sides are checked: the view model keeps the video off, and the toggle, which GTK would
  // flip on a click, must not stay on.
  EXPECT_EQ(vm("baby-1")->isVideoOn().value(), false);
  EXPECT_FALSE(video->get_active()) << "an ignored click shows the video as on";
}

TEST_F(MasterScreenTest, TwoBabiesShowAGridAndEitherOpensFullScreen) {
  open({baby("baby-1", "Mia"), baby("baby-2", "Leo")});
  childFor("m-child", "baby-1");
  childFor("n-child", "baby-2");
  // "Monitor" beside both names identifies the grid; later its absence, with "Leo" still shown,
  // identifies the full screen of baby-2.
  ASSERT_TRUE(runUntil([&] { return showsText("Monitor") && showsText("Mia") && showsText("Leo"); }, 10s));
  ASSERT_TRUE(runUntil(
      [&] {
        return vm("baby-1")->subjectUiState().value()->connectionStatus == ConnectionStatus::connected &&
               vm("baby-2")->subjectUiState().value()->connectionStatus == ConnectionStatus::connected;
      },
      40s));
  screenshot("grid");

  getIfRegistered<MasterViewmodel>()->selectSubjectWithId("baby-2");
  ASSERT_TRUE(runUntil([&] { return !showsText("Monitor") && showsText("Leo"); }, 5s));
  screenshot("grid-one-opened");
  button("Back")->clicked();  // back to the grid, no question asked
  EXPECT_TRUE(runUntil([&] { return showsText("Monitor"); }, 5s));
  // Leaving one baby of several stops nothing, so no dialog may be open.
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
}

// Three cells share one row, while a fourth baby breaks the grid into two rows.
TEST_F(MasterScreenTest, ThreeBabiesEachShowTheirLiveVideoInTheirCell) { expectLiveVideoInReadingOrder(3, 1); }

TEST_F(MasterScreenTest, FourBabiesEachShowTheirLiveVideoInTheirCell) { expectLiveVideoInReadingOrder(4, 2); }

TEST_F(MasterScreenTest, StoppingTheOnlyBabyAsksFirstAndADismissedQuestionStopsNothing) {
  open({baby("baby-1", "Mia")});
  auto* stop = button("Stop monitoring");
  ASSERT_NE(stop, nullptr);
  stop->clicked();
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 1; }, 5s));
  screenshot("stop-question");
  DialogHost::instance().closeTop();  // as a click outside does
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 0; }, 5s));
  // The view model still exists, so the dismissed question has left the monitoring running.
  EXPECT_TRUE(vm("baby-1"));

  // The button is looked up again and the question asked anew, now to be answered with Yes.
  button("Stop monitoring")->clicked();
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 1; }, 5s));
  Gtk::Button* yes = ui_->textButton("Yes");
  ASSERT_NE(yes, nullptr);
  yes->clicked();
  // Stopping the only baby ends the whole session: both its view model and the registered master
  // view model must go.
  EXPECT_TRUE(runUntil([&] { return !vm("baby-1") && !getIfRegistered<MasterViewmodel>(); }, 5s));
}

// What a screen reader reads: every button of the grid and of a full-screen baby has a name.
TEST_F(MasterScreenTest, EveryButtonHasAnAccessibleNameAndIconButtonsATooltip) {
  open({baby("baby-1", "Mia"), baby("baby-2", "Leo")});
  // Returns one entry per fault, the widget's type where the name is empty, so a failed comparison
  // with the empty list says what to look for.
  auto unnamed = [&] {
    std::vector<std::string> found;
    ui_->walk([&](Gtk::Widget& w) {
      // Buttons that are not mapped are skipped, as they are not on the screen at that moment.
      if (!dynamic_cast<Gtk::Button*>(&w) || !w.get_mapped()) return;
      const std::string name = w.get_accessible()->get_name();
      if (name.empty()) found.push_back(G_OBJECT_TYPE_NAME(w.gobj()));
      // A button that shows only an icon tells its name on hover.
      const bool iconOnly = dynamic_cast<IconButton*>(&w) || dynamic_cast<Gtk::MenuButton*>(&w);
      if (iconOnly && w.get_tooltip_text() != name) found.push_back("tooltip of " + name);
    });
    return found;
  };
  ASSERT_TRUE(runUntil([&] { return showsText("Mia") && showsText("Leo"); }, 10s));
  EXPECT_EQ(unnamed(), std::vector<std::string>{});
  // The same check runs again on the full screen, which has buttons of its own.
  getIfRegistered<MasterViewmodel>()->selectSubjectWithId("baby-1");
  ASSERT_TRUE(runUntil([&] { return !showsText("Leo"); }, 5s));
  EXPECT_EQ(unnamed(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quilo
