// The monitoring settings of a full-screen baby in a real window, against a simulated child unit
// on a real broker: what a parent changes reaches the child unit, and the child unit's reports
// show. Leaves screenshots of its steps in screenshots/ of the test directory.
#include <gtest/gtest.h>

#include "dialogs/dialog_host.h"
#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "screens/monitoring/settings/monitoring_settings_viewmodel.h"
#include "widget/volume_slider.h"

namespace quilo {
namespace {

using ::testing::_;

// Opens the settings or notifications dialog of one linked baby, works its controls, and compares
// the result with the lines the child process printed and with what the widgets show next.
// openLinkedBaby has to run first: it sets child_, which childGot searches, and it waits until the
// child's state is on screen. chooseFromMenu then opens a dialog, waitFor and top hand out its
// controls, and click, drag or a switch changes them. Commands and reports travel while the main
// loop runs, so the tests poll with runUntil.
constexpr const char* kChild = "m-child";

class MonitoringSettingsTest : public test::MonitoringScreenFixture {
 protected:
  void SetUp() override {
    MonitoringScreenFixture::SetUp();
    // The child unit detects motion and analyses sound.
    Capabilities capabilities;
    // The motion entry of the settings menu shows because of this flag; the first test waits for
    // it by name.
    capabilities.isMotionDetectionSupported = true;
    capabilities.isAudioAnalysisSupported = true;
    // The lambda runs after SetUp has returned, so it holds its own copy of capabilities; a
    // reference would dangle. ON_CALL sets a default answer and no expectation, so the number of
    // calls is left open.
    ON_CALL(*devices_, getDevices(_, _)).WillByDefault([capabilities](std::string, bool) {
      return test::ready(
          std::vector<DeviceResponse>{DeviceResponse{kChild, "ANDROID", "Phone", {}, capabilities.toJson().dump()}});
    });
  }

  // Screenshot and child output are collected before the base tear-down. child_ is null when a
  // test failed before openLinkedBaby set it, hence the check. The pointer is borrowed, so it is
  // cleared and not deleted.
  void TearDown() override {
    if (HasFailure()) {
      screenshot("failure");
      if (child_)
        for (const auto& line : child_->lines()) std::fprintf(stderr, "  child: %s\n", line.c_str());
    }
    child_ = nullptr;
    MonitoringScreenFixture::TearDown();
  }

  // One baby full-screen with its child unit linked.
  void openLinkedBaby() {
    open({ApiSubject{kBaby, "Mia", "default2"}});
    child_ = &childFor(kChild, kBaby);
    // The status text serves as the sign that the link is up. The helper returns void because
    // ASSERT_TRUE leaves a function with a bare return.
    ASSERT_TRUE(runUntil([&] { return ui_->showsText("Awake"); }, 30s));
  }

  // Chooses an entry of the top bar's menu, as a click on it does.
  void chooseFromMenu(const std::string& text) {
    // The entries are read from the button's popup and the match is activated without opening the
    // menu on screen. The popup is reached through the button because a walk over container
    // children does not lead into it.
    auto* button = ui_->named<Gtk::MenuButton>("Menu");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->get_popup(), nullptr);
    for (auto* child : button->get_popup()->get_children()) {
      auto* item = dynamic_cast<Gtk::MenuItem*>(child);
      bool matches = false;
      // A std::function, because the lambda calls itself. The label may sit at any depth inside
      // the item, and its text must match exactly.
      std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& w) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&w); label && label->get_text() == text) matches = true;
        if (auto* container = dynamic_cast<Gtk::Container*>(&w))
          for (auto* c : container->get_children()) look(*c);
      };
      look(*item);
      if (matches) {
        item->activate();
        return;
      }
    }
    FAIL() << "no menu entry " << text;
  }

  // A child unit line "command <subtype> <json>" that contains `part`.
  bool childGot(const std::string& subtype, const std::string& part) {
    // Searches all lines the child process has collected so far, so a value sent earlier in the
    // test already satisfies it. Wait for a value that has not been sent before.
    for (const auto& line : child_->lines()) {
      // rfind at position 0 is a starts-with test, and the space after the subtype keeps longer
      // names out. For childGot("torch", "50") the line must begin with "command torch " and have
      // 50 anywhere in it. JSON parts must match character for character, with no space after the
      // colon.
      if (line.rfind("command " + subtype + " ", 0) == 0 && line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // The topmost shown widget of that type and accessible name: dialogs lie over the screen.
  template <typename W = Gtk::Button>
  W* top(const std::string& name) {
    // Later matches overwrite earlier ones, so the last in walk order wins, whereas
    // ScreenWindow::named keeps the first. This matters for a name that an open dialog shares with
    // something beneath it. Stays null when nothing matches.
    W* found = nullptr;
    ui_->walk([&](Gtk::Widget& w) {
      auto* typed = dynamic_cast<W*>(&w);
      if (typed && w.get_mapped() && w.get_accessible() && w.get_accessible()->get_name() == name) found = typed;
    });
    return found;
  }

  // Polls top for up to 10 s, so a dialog has time to be built and mapped. The result is null on a
  // timeout; callers check it or pass it to click, which does.
  template <typename W = Gtk::Button>
  W* waitFor(const std::string& name) {
    W* found = nullptr;
    runUntil([&] { return (found = top<W>(name)) != nullptr; }, 10s);
    return found;
  }

  // Accepts null, so results of top and waitFor can go in directly, and turns it into a test
  // failure, as it does with a widget that is not a button. clicked() emits the signal without
  // pointer events.
  void click(Gtk::Widget* widget) {
    ASSERT_NE(widget, nullptr);
    auto* button = dynamic_cast<Gtk::Button*>(widget);
    ASSERT_NE(button, nullptr);
    button->clicked();
  }

  // Presses the slider's handle, drags it by `dx` and lets go, through real pointer events.
  static void drag(VolumeSlider& slider, double dx) {
    // Track width and handle position come from the slider's own model for its present width, so
    // the slider must have been laid out before.
    const double track = VolumeSliderModel::trackWidth(slider.get_allocated_width());
    const double x = slider.model().handleOffset(track) + 24;
    const double y = 45 + 14;
    auto send = [&](GdkEventType type, double at) {
      GdkEvent* event = gdk_event_new(type);
      if (type == GDK_MOTION_NOTIFY) {
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own. Without g_object_ref the slider's window would lose one with each event.
        event->motion.window = GDK_WINDOW(g_object_ref(slider.get_window()->gobj()));
        event->motion.x = at;
        event->motion.y = y;
        // Marks button 1 as held during the motion, which is what makes it a drag.
        event->motion.state = GDK_BUTTON1_MASK;
      } else {
        event->button.window = GDK_WINDOW(g_object_ref(slider.get_window()->gobj()));
        event->button.button = 1;
        event->button.x = at;
        event->button.y = y;
      }
      gtk_widget_event(GTK_WIDGET(slider.gobj()), event);
      gdk_event_free(event);
    };
    // gtk_widget_event runs the handlers before it returns, so the whole gesture is done when this
    // function ends. The release repeats the last motion's position.
    send(GDK_BUTTON_PRESS, x);
    send(GDK_MOTION_NOTIFY, x + dx / 2);
    send(GDK_MOTION_NOTIFY, x + dx);
    send(GDK_BUTTON_RELEASE, x + dx);
  }

  // The prefix keeps these pictures apart from those of other tests in the same directory: "menu"
  // becomes monitoring-settings-menu.png.
  void screenshot(const std::string& name) { ui_->screenshot("monitoring-settings-" + name); }

  // Borrowed from childFor; null until openLinkedBaby and again after TearDown.
  ChildProcess* child_ = nullptr;
};

TEST_F(MonitoringSettingsTest, MotionDetectionAndNoiseThresholdReachTheChildUnit) {
  openLinkedBaby();
  chooseFromMenu("Settings");
  ASSERT_NE(waitFor("Motion detection"), nullptr) << "the child unit detects motion: its entry shows";
  EXPECT_NE(top("Audio analysis"), nullptr);
  EXPECT_NE(top("Saving"), nullptr);
  screenshot("menu");

  click(top("Motion detection"));
  auto* motion = waitFor<Gtk::Switch>("Motion detection during monitoring");
  ASSERT_NE(motion, nullptr);
  auto* records = top<Gtk::Switch>("Save records with motion");
  ASSERT_NE(records, nullptr);
  EXPECT_FALSE(records->get_sensitive()) << "saving needs motion detection on";
  EXPECT_FALSE(ui_->showsText("High"));
  screenshot("motion-off");

  motion->set_active(true);
  // Two waits for two effects: the command at the child, then the intensity choices and the
  // records switch, which become available once detection is on.
  ASSERT_TRUE(runUntil([&] { return childGot("motionDetectionSettings", "\"enable\":true"); }, 10s));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText("High") && records->get_sensitive(); }, 10s));
  screenshot("motion-on");
  click(ui_->textButton("High"));
  EXPECT_TRUE(
      runUntil([&] { return childGot("motionDetectionSettings", "\"motionDetectionIntensity\":\"high\""); }, 10s));
  click(ui_->textButton("Close"));
  // The one dialog still open is the settings menu, which stayed beneath the motion dialog.
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 1; }, 5s));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText("On"); }, 5s)) << "the menu shows motion detection on";

  // The menu entry and the slider share this accessible name. The type argument tells them apart:
  // Gtk::Button by default here, VolumeSlider in the next call.
  click(top("Noise sensitivity"));
  auto* slider = waitFor<VolumeSlider>("Noise sensitivity");
  ASSERT_NE(slider, nullptr);
  // The drag distance below is computed from the allocated width, which means nothing before the
  // dialog is laid out.
  ASSERT_TRUE(runUntil([&] { return slider->get_allocated_width() > 100; }, 5s));
  EXPECT_EQ(slider->model().value(), 60);
  screenshot("noise");
  const double track = VolumeSliderModel::trackWidth(slider->get_allocated_width());
  // A fifth of the track is 20 steps on the slider's scale, so the value goes from 60 to 80.
  drag(*slider, track * 0.2);
  ASSERT_TRUE(runUntil([&] { return childGot("audioThreshold", "\"audioThreshold\":80"); }, 10s));
  // The drag passed through a motion at half the distance; a count of one shows that no
  // intermediate value went out.
  EXPECT_EQ(child_->count("command audioThreshold"), 1u) << "sent once, on release";
  auto vm = getIfRegistered<MonitoringSettingsViewmodel>();
  ASSERT_TRUE(vm);
  EXPECT_TRUE(runUntil([&] { return vm->masterSubject()->audioThreshold().value() == 80; }, 10s));
  screenshot("noise-high");

  // From the keyboard: each arrow moves by one, the value goes out when the key is let go.
  slider->grab_focus();
  auto key = [&](GdkEventType type) {
    GdkEvent* event = gdk_event_new(type);
    // Needs its own reference for the same reason as in drag: freeing the event releases one.
    event->key.window = GDK_WINDOW(g_object_ref(slider->get_window()->gobj()));
    event->key.keyval = GDK_KEY_Right;
    gtk_widget_event(GTK_WIDGET(slider->gobj()), event);
    gdk_event_free(event);
  };
  key(GDK_KEY_PRESS);
  key(GDK_KEY_PRESS);  // held: repeated presses
  // Starting from 80, two presses give 82. The release sends it, which brings the number of
  // commands to two: one for the drag and one for the key.
  key(GDK_KEY_RELEASE);
  ASSERT_TRUE(runUntil([&] { return childGot("audioThreshold", "\"audioThreshold\":82"); }, 10s));
  EXPECT_EQ(child_->count("command audioThreshold"), 2u);

  click(top("Back"));
  click(waitFor("Close"));
  EXPECT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 0; }, 5s));
  EXPECT_TRUE(
      runUntil([&] { return !getIfRegistered<BaseSubject>() && !getIfRegistered<MonitoringSettingsViewmodel>(); }, 5s))
      << "the next opening registers fresh ones";
}

TEST_F(MonitoringSettingsTest, EverySettingDialogShowsAndSendsItsChange) {
  openLinkedBaby();
  chooseFromMenu("Settings");
  ASSERT_NE(waitFor("Video Quality"), nullptr);

  click(top("Video Quality"));
  auto* basic = waitFor("Basic Quality");
  ASSERT_NE(basic, nullptr);
  screenshot("video-quality");
  click(basic);
  // Video quality and low data mode travel in the same saveMode command, so each check looks for
  // its own field.
  ASSERT_TRUE(runUntil([&] { return childGot("saveMode", "\"isLowResolutionEnabled\":true"); }, 10s));
  click(ui_->textButton("Close"));

  // The baby's video is on behind the dialog; the preview borrows it and gives it back.
  auto subjectVm = MonitoringSession::subjectViewmodel(kBaby);
  subjectVm->switchVideoOn(true);
  const auto& renderer = subjectVm->masterSubject()->remoteRenderer();
  ASSERT_TRUE(runUntil([&] { return renderer->framesReceived() > 5; }, 20s));
  // Remembers where the video widget lives. Comparing its parent later tells whether the preview
  // has it or has given it back. The frames awaited above show that video was running before the
  // move.
  GtkWidget* stage = gtk_widget_get_parent(renderer->widget());
  ASSERT_NE(stage, nullptr);

  click(waitFor("Light intensity"));
  auto* light = waitFor<Gtk::Switch>("Light");
  ASSERT_NE(light, nullptr);
  light->set_active(true);
  auto* brightness = waitFor<Gtk::Scale>("Light intensity");
  ASSERT_NE(brightness, nullptr);
  brightness->set_value(0.5);
  // The scale's 0.5 reaches the child as 50.
  ASSERT_TRUE(runUntil([&] { return childGot("torch", "50"); }, 10s));
  auto* preview = waitFor<Gtk::Switch>("Show preview");
  ASSERT_NE(preview, nullptr);
  preview->set_active(true);
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_parent(renderer->widget()) != stage; }, 5s));
  // A new parent alone does not prove a live picture, so more frames must arrive after the move.
  // If 40 were counted here, the wait would end at 46.
  const auto frames = renderer->framesReceived();
  ASSERT_TRUE(runUntil([&] { return renderer->framesReceived() > frames + 5; }, 10s));
  screenshot("light");
  light->set_active(false);
  EXPECT_TRUE(runUntil([&] { return childGot("torch", ":0"); }, 10s)) << "light off turns the torch off";
  EXPECT_FALSE(preview->get_mapped()) << "and hides the preview";
  EXPECT_EQ(gtk_widget_get_parent(renderer->widget()), stage) << "the baby's view has its video back";
  click(ui_->textButton("Close"));

  click(waitFor("Saving"));
  auto* lowData = waitFor<Gtk::Switch>("Low data mode");
  ASSERT_NE(lowData, nullptr);
  screenshot("save-mode");
  lowData->set_active(true);
  EXPECT_TRUE(runUntil([&] { return childGot("saveMode", "\"isLowDataModeEnabled\":true"); }, 10s));
  click(ui_->textButton("Close"));

  click(waitFor("Audio analysis"));
  auto* analysis = waitFor<Gtk::Switch>("Recognize the baby's sounds (e.g. crying) during monitoring.");
  ASSERT_NE(analysis, nullptr);
  analysis->set_active(true);
  EXPECT_TRUE(runUntil([&] { return childGot("audioAnalysisSettings", "\"enable\":true"); }, 10s));
  screenshot("sound-analysis");
  click(ui_->textButton("Close"));
}

// Covers two kinds of switch in one dialog: the motion alert is held by the station, the battery
// alert by the child unit. Changing either one sends a notificationsSettings command.
TEST_F(MonitoringSettingsTest, AlertSwitchesOnTheChildUnitAndTheLocalOnes) {
  openLinkedBaby();
  chooseFromMenu("Notifications");
  auto* motion = waitFor<Gtk::Switch>("Motion detected");
  ASSERT_NE(motion, nullptr);
  EXPECT_TRUE(motion->get_active());
  screenshot("notifications");
  motion->set_active(false);
  // The motion switch stays here: the child unit gets its four switches unchanged.
  ASSERT_TRUE(runUntil([&] { return child_->saw("command notificationsSettings"); }, 10s));
  // The wait above matters: without a command in the child's lines this check would pass on
  // nothing. No false among the fields means that the motion switch was left out of them.
  EXPECT_FALSE(childGot("notificationsSettings", "false"));
  auto* battery = top<Gtk::Switch>("Baby unit battery level is below 10%.");
  ASSERT_NE(battery, nullptr);
  battery->set_active(false);
  EXPECT_TRUE(runUntil([&] { return childGot("notificationsSettings", "\"batteryLowLevel\":false"); }, 10s));
  EXPECT_FALSE(motion->get_active()) << "the child unit's report keeps the local switch";
}

}  // namespace
}  // namespace quilo

namespace quilo {
namespace {

TEST_F(MonitoringSettingsTest, AlertsOnThisComputerAreSwitchedPerBabyAndKeptHere) {
  openLinkedBaby();
  chooseFromMenu("Notifications");
  auto* noise = waitFor<Gtk::Switch>("Baby unit noise level exceeds a set threshold. (on this computer)");
  ASSERT_NE(noise, nullptr);
  EXPECT_TRUE(noise->get_active());
  screenshot("notifications-desktop");
  noise->set_active(false);
  // The store lists the kinds that are off, so noise appears after being switched off. set_active
  // runs its handlers before it returns, so no wait is needed.
  EXPECT_EQ(store_->getString(StationAlertSettings::storageKey(kBaby)), R"(["noise"])");
  EXPECT_FALSE(alertSettings_->switches(kBaby).value()->isOn(StationAlertKind::noise));
  EXPECT_FALSE(child_->saw("command notificationsSettings")) << "a switch of this computer went to the child unit";
}

}  // namespace
}  // namespace quilo
