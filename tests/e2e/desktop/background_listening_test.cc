// Closing the window while babies are monitored, against a simulated child unit: the parent keeps
// listening with the window hidden (the media link stays up, sound keeps arriving), the status
// icon's entries work as application actions, and activating the program brings the window back
// on the monitoring screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_localizations.h"
#include "dialogs/dialog_host.h"
#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "localization/localizations.h"
#include "screens/desktop/background_listening.h"
#include "screens/monitoring/monitoring_dialogs.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;
using test::runUntil;

// The status area as a desktop would show it.
struct RecordingStatusIcon : plugin_api::StatusIcon {
  bool supported() const override { return true; }
  // Replaces the whole menu, so labelOf answers from the latest call; this is how the tests see an
  // entry change between mute and unmute.
  void show(const std::string&, const std::vector<plugin_api::StatusIconItem>& items) override {
    menu = items;
    isShown = true;
  }
  // Leaves the menu as it was: labelOf still finds entries after hiding, so tests must check
  // isShown for visibility.
  void hide() override { isShown = false; }
  bool shown() const override { return isShown; }
  std::string labelOf(const std::string& action) const {
    for (const auto& item : menu) {
      if (item.action == action) return item.label;
    }
    // An empty label means that no entry has this action, which fails a comparison with a real
    // text.
    return {};
  }
  std::vector<plugin_api::StatusIconItem> menu;
  bool isShown = false;
};

// Puts BackgroundListening between the monitoring window and a real application object, with the
// recording icon in place of the desktop's. A close request goes to BackgroundListening first; if
// it lets the request through, the counter behind it goes up. Tests can thus tell a hidden window
// from one that would really have closed.
class BackgroundListeningTest : public test::MonitoringScreenFixture {
 protected:
  void SetUp() override {
    MonitoringScreenFixture::SetUp();
    // Non-unique: two runs of this suite side by side never meet on the session bus.
    app_ = Gtk::Application::create("com.quilo.quilo_lite.test_background", Gio::APPLICATION_NON_UNIQUE);
    // Registered before BackgroundListening is given the application, whose action group the tests
    // use to look up and activate its actions.
    ASSERT_TRUE(app_->register_application());
    auto deps = BackgroundListening::Dependencies::defaults();
    // The test keeps its own pointer to the icon, so it can read the menu and the shown state
    // afterwards.
    deps.statusIcon = icon_;
    deps.notify = false;
    background_ = std::make_unique<BackgroundListening>(window(), G_APPLICATION(app_->gobj()), std::move(deps));
    // A close that gets past the program: the fixture's window stays for the next step.
    closing_ = window().signal_delete_event().connect(
        [this](GdkEventAny*) {
          // Connected to run after the other handlers, and a handler that returns true ends the
          // emission. A close that was turned into hiding or a question therefore never gets here
          // and is not counted.
          ++closedForGood_;
          // Stops GTK's default handling, which would destroy the window that later steps still
          // use.
          return true;
        },
        true);
  }

  void TearDown() override {
    // Taken first, while the window still exists.
    if (HasFailure()) ui_->screenshot("background-failure");
    closing_.disconnect();
    // Goes before the window and the application it was given pointers to; the application is
    // released last.
    background_.reset();
    MonitoringScreenFixture::TearDown();
    app_.reset();
  }

  Gtk::Window& window() { return ui_->window(); }
  const AppLocalizations& texts() { return currentLocalizations(); }
  // Can be null while nothing is monitored. linkUp checks for that; soundReceived does not, so
  // call it after watchMia.
  std::shared_ptr<SubjectViewmodel> vm() { return MonitoringSession::subjectViewmodel("baby-1"); }
  bool linkUp() { return vm() && vm()->masterSubject()->connectionStatus().value() == ConnectionStatus::connected; }
  std::uint64_t soundReceived() {
    auto pc = vm()->masterSubject()->peerConnection();
    // A running total of decoded samples, or 0 without a connection, so a single reading says
    // little and two must be compared.
    return pc && pc->engineConnection() ? pc->engineConnection()->receiveStats().audioSamplesDecoded : 0;
  }
  // The sound keeps coming in: many more samples than a moment ago.
  bool soundKeepsPlaying() {
    const auto before = soundReceived();
    // With 10000 samples before, the count must pass 58000 within ten seconds. The mute state is
    // checked as well, because this counter tells of decoded sound, not of audible sound.
    return runUntil([&] { return soundReceived() > before + 48000; }, 10s) && !vm()->isMuted().value().value_or(false);
  }
  // Goes through the application's action group, the way an entry of the icon would, so the tests
  // need no real status area.
  void activateAction(const char* name) { g_action_group_activate_action(G_ACTION_GROUP(app_->gobj()), name, nullptr); }
  bool answer(std::string_view button) {
    // The question appears some time after the close request, so the button is waited for; false
    // means that it never came.
    if (!runUntil([&] { return ui_->textButton(std::string(button)) != nullptr; }, 5s)) return false;
    ui_->textButton(std::string(button))->clicked();
    return true;
  }

  test::ChildProcess& watchMia() {
    open({ApiSubject{"baby-1", "Mia", "default2"}});
    auto& child = childFor("m-child", "baby-1");
    // An EXPECT, because a function that returns a reference cannot use ASSERT. The test goes on
    // and its later checks fail too.
    EXPECT_TRUE(runUntil([&] { return linkUp(); }, 40s)) << "the link did not come up";
    return child;
  }

  Glib::RefPtr<Gtk::Application> app_;
  std::shared_ptr<RecordingStatusIcon> icon_ = std::make_shared<RecordingStatusIcon>();
  std::unique_ptr<BackgroundListening> background_;
  sigc::connection closing_;
  int closedForGood_ = 0;
};

TEST_F(BackgroundListeningTest, KeepListeningHidesTheWindowWhileTheSessionGoesOnUntilActivated) {
  auto& child = watchMia();
  window().close();
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts().keep_listening_title())); }, 5s));
  ui_->screenshot("background-question");
  ASSERT_TRUE(answer(texts().keep_listening_yes()));
  ASSERT_TRUE(runUntil([&] { return !window().get_visible(); }, 5s));
  // Hiding must have stopped the close request before it reached the counter.
  EXPECT_EQ(closedForGood_, 0);
  EXPECT_TRUE(background_->inBackground());
  ASSERT_TRUE(icon_->isShown);
  EXPECT_EQ(icon_->labelOf(BackgroundListening::kMuteAction), texts().background_mute());
  EXPECT_EQ(icon_->labelOf(BackgroundListening::kStopAction), texts().background_stop_and_quit());
  for (const char* action :
       {BackgroundListening::kShowAction, BackgroundListening::kMuteAction, BackgroundListening::kStopAction}) {
    EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(app_->gobj()), action)) << action;
  }

  EXPECT_TRUE(soundKeepsPlaying()) << "the baby's sound stopped with the window";
  EXPECT_TRUE(linkUp());
  // The child unit's own output is checked too: the parent may still think it is connected when
  // the other side has lost it.
  EXPECT_TRUE(child.saw("connected")) << "the child unit sees its parent";
  EXPECT_FALSE(child.saw("closed")) << "the child unit lost its parent";

  // A new start of the program activates the running one.
  g_application_activate(G_APPLICATION(app_->gobj()));
  // Visibility and background state are awaited together, since either may change first.
  ASSERT_TRUE(runUntil([&] { return window().get_visible() && !background_->inBackground(); }, 5s));
  EXPECT_FALSE(icon_->isShown);
  EXPECT_TRUE(ui_->showsText("Mia")) << "back on the monitoring screen";
  EXPECT_TRUE(linkUp());
}

TEST_F(BackgroundListeningTest, TheAnswerIsKeptAndTheIconsEntriesMuteShowAndQuit) {
  watchMia();
  window().close();
  ASSERT_TRUE(answer(texts().keep_listening_yes()));
  ASSERT_TRUE(runUntil([&] { return !window().get_visible(); }, 5s));
  activateAction(BackgroundListening::kShowAction);
  ASSERT_TRUE(runUntil([&] { return window().get_visible(); }, 5s));

  window().close();  // asked once: hidden at once now
  ASSERT_TRUE(runUntil([&] { return !window().get_visible(); }, 5s));
  // The window could also be hidden with a question still open; this shows that the stored answer
  // was used.
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
  activateAction(BackgroundListening::kMuteAction);
  // The two fallbacks are opposite on purpose: false here and true after unmuting make an unset
  // value fail both checks.
  EXPECT_TRUE(vm()->isMuted().value().value_or(false));
  EXPECT_EQ(icon_->labelOf(BackgroundListening::kMuteAction), texts().background_unmute());
  activateAction(BackgroundListening::kMuteAction);
  EXPECT_FALSE(vm()->isMuted().value().value_or(true));
  EXPECT_FALSE(window().get_visible()) << "muting does not bring the window back";

  activateAction(BackgroundListening::kStopAction);
  // The stored answer is to keep listening, so a plain close would hide the window again; the
  // count of 1 shows that this action gets past it.
  EXPECT_TRUE(runUntil([&] { return closedForGood_ == 1; }, 5s)) << "stop and quit closes the window for good";
  EXPECT_FALSE(icon_->isShown);
}

TEST_F(BackgroundListeningTest, QuitDismissAndNothingMonitoredCloseAsBefore) {
  window().show();
  // GTK ignores close() on a window that is not realized, so without this wait the request could
  // be lost.
  ASSERT_TRUE(runUntil([&] { return window().get_realized(); }, 5s));
  window().close();  // nothing monitored: no question
  ASSERT_TRUE(runUntil([&] { return closedForGood_ == 1; }, 5s));
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);

  watchMia();
  window().close();
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 1; }, 5s));
  DialogHost::instance().closeTop();  // dismissed: the window stays, nothing is remembered
  runUntil([&] { return DialogHost::instance().openCount() == 0; }, 5s);
  EXPECT_TRUE(window().get_visible());
  // Still the 1 from the first close: dismissing the question added nothing.
  EXPECT_EQ(closedForGood_, 1);

  window().close();
  // The question is back, which shows that the dismissal was not stored as an answer. With this
  // "no" the count goes from 1 to 2.
  ASSERT_TRUE(answer(texts().keep_listening_no()));
  EXPECT_TRUE(runUntil([&] { return closedForGood_ == 2; }, 5s));
  window().close();  // the answer holds for the run
  // The third close is counted without a new question, although the baby is still monitored.
  EXPECT_TRUE(runUntil([&] { return closedForGood_ == 3; }, 5s));
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
  EXPECT_FALSE(icon_->isShown);
}

}  // namespace
}  // namespace quilo
