// Monitored babies against simulated child units on a real TLS broker: status reports, commands,
// linking and relinking, and two babies side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "e2e/webrtc/media_link_fixture.h"
#include "screens/monitoring/master_subject.h"

namespace quilo {
namespace {

using nlohmann::json;

// Checks the monitored baby without a window: monitor() creates a subject and waits for its
// subscriptions, a child unit is started and told what to say through text lines, and the test
// polls the subject's observables or the lines the child printed. The subscriptions have to be
// confirmed before the child starts, or its first reports would be lost. All subjects share one
// provider and so one set of topics. Links are made from status reports and discovery answers, and
// the later tests break and renew them.
constexpr const char* kStation = "z-station";  // offers to every child
constexpr const char* kChild = "m-child";

// Adds to the base fixture any number of subjects and further child units beside child_. Subjects
// are kept until TearDown, so a test may drop its own pointer.
class MonitoredBaby : public MediaLink {
 protected:
  void TearDown() override {
    // Subjects are disposed while the provider and the broker of the base fixture still exist, and
    // before the other child units stop.
    for (auto& s : subjects_) s->dispose();
    others_.clear();
    MediaLink::TearDown();
  }

  // A monitored baby whose child unit discovery would name `child` (none: not linked by status).
  std::shared_ptr<MasterSubject> monitor(const std::string& baby, std::optional<std::string> child,
                                         const std::string& station = kStation) {
    auto subject = MasterSubject::create(nullptr, provider_);
    subject->setSettings(babySettings(station, baby));
    if (child) subject->setDeviceIdForSubject([child](const std::string&) { return child; });
    // Stored before the wait, so the subject is disposed even when its subscriptions are never
    // confirmed.
    subjects_.push_back(subject);
    // Subscribed before any child speaks, so that no first report is missed.
    const auto topics = subject->messenger()->broker(CoreMessageType::status)->allSubtopics();
    EXPECT_TRUE(runUntil(
        [&] {
          // The provider is shared, so the confirmed topics may include those of another subject;
          // the check asks only that this baby's topics are among them.
          const auto& confirmed = provider_->confirmedTopics();
          return std::all_of(topics.begin(), topics.end(), [&](const std::string& t) {
            return std::find(confirmed.begin(), confirmed.end(), t) != confirmed.end();
          });
        },
        20s));
    return subject;
  }

  // For units beside child_. Because it returns a value it can only note a failed start, and the
  // test then goes on with a unit that never became ready.
  std::unique_ptr<ChildProcess> spawnChild(const std::string& id, const std::string& baby,
                                           std::vector<std::string> extra = {}) {
    auto argv = childArgv(id, baby, "15");
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto child = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(runUntil([&] { return child->saw("ready"); }, 20s)) << "the child unit " << id << " did not start";
    return child;
  }

  void startOurChild(std::vector<std::string> extra = {}) { startChild(kChild, std::move(extra)); }

  static bool linkedTo(const MasterSubject& s, const std::string& child) {
    // Two optionals are nested: the outer one is empty while nothing is known, the inner one while
    // no unit is linked. Wrapping the name in both means neither of these states equals a link.
    return s.slaveDeviceId().value() == std::optional<std::optional<std::string>>(child);
  }
  static bool connected(const MasterSubject& s) { return s.connectionStatus().value() == ConnectionStatus::connected; }

  std::vector<std::shared_ptr<MasterSubject>> subjects_;
  // Child units beyond the base fixture's child_; clearing the list ends them.
  std::vector<std::unique_ptr<ChildProcess>> others_;
};

TEST_F(MonitoredBaby, EveryStatusTheChildReportsMovesItsObservable) {
  auto subject = monitor(kBaby, kChild);
  // Reports name a camera only by its id. This list lets the subject turn id "0" into the back
  // camera in the cases below.
  subject->setCameras({{"1", "front", "none"}, {"0", "back", "none"}});
  startOurChild();
  const auto& s = *subject;
  // Waits for the child's own first report, so that it cannot arrive later and overwrite the state
  // a case has set.
  ASSERT_TRUE(runUntil([&] { return s.batteryState().value() == Battery{87, BatteryState::unplugged}; }, 20s));
  struct Case {
    std::string report;
    std::function<bool()> applied;
  };
  // Expected values are not always the sent ones: a level of -20 must end the history as 100.
  // Fields that a report leaves out are checked too: the fifth notification flag must be true, and
  // the missing motion flag false.
  const std::vector<Case> cases = {
      {R"(state {"activity":"inactive"})", [&] { return s.activeState().value() == ActiveState::inactive; }},
      {R"(battery {"level":9,"state":"charging"})",
       [&] {
         return s.batteryState().value() == Battery{9, BatteryState::charging};
       }},
      {R"(connectivity {"type":"lte"})", [&] { return s.connectivityState().value() == ConnectivityState::lte; }},
      {R"(torchAvailable {"available":false})", [&] { return s.isTorchAvailable().value() == false; }},
      {R"(torch {"value":70})", [&] { return s.torchBrightness().value() == 70; }},
      {R"(currentCameraId {"id":"0"})", [&] { return s.cameraOrientation().value() == CameraOrientation::back; }},
      {R"(audioThreshold {"audioThreshold":12})", [&] { return s.audioThreshold().value() == 12; }},
      {R"(audioLevel {"audioLevel":-20})", [&] { return (*s.audioLevelHistory().value())->back() == 100; }},
      {R"(notificationsSettings {"batteryCharging":false,"batteryLowLevel":false,"childDisconnect":true,"childAwake":false})",
       [&] {
         return s.currentNotificationsSettings() == Notifications{false, false, true, false, true};
       }},
      {R"(motionDetectionSettings {"enable":true,"isMotionSirenEnabled":true,"motionDetectionIntensity":"low"})",
       [&] {
         return s.motionDetectionSettings().value() ==
                MotionDetectionSettings{true, false, true, MotionDetectionIntensity::low};
       }},
      {R"(audioAnalysisSettings {"enable":true})", [&] { return s.isAudioAnalysisEnabled().value() == true; }},
      {R"(saveMode {"isPowerSaveModeEnabled":true,"isLowDataModeEnabled":false})",
       [&] { return s.isPowerSaveModeEnabled().value() == true; }},
      {R"(speak {"isActive":true,"deviceId":"another-station"})",
       [&] { return s.speakData().value().value() && (*s.speakData().value())->isActive; }},
  };
  // The cases run in order on one subject, and each waits for its own effect before the next
  // report is sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    child_->send("status " + c.report);
    EXPECT_TRUE(runUntil(c.applied, 10s));
  }
  // A bad report is dropped with a log line, and the next one still applies.
  child_->send(R"(status battery {"level":"low","state":"full"})");
  // This report has an unusable value as well, but only the battery line is counted below.
  child_->send(R"(status vpn {"vpn":"on"})");
  child_->send(R"(status battery {"level":3,"state":"full"})");
  // The good report was sent last, so once it has applied, the bad ones before it have been dealt
  // with and the log can be counted.
  EXPECT_TRUE(runUntil([&] { return s.batteryState().value() == Battery{3, BatteryState::full}; }, 10s));
  // Exactly one: the level "low" is text where a number is needed, while the other battery reports
  // were accepted.
  EXPECT_EQ(logs_->count("Status battery from m-child dropped"), 1);
}

TEST_F(MonitoredBaby, TheLinkConnectsAndSwitchesAskedEarlierApplyInOrder) {
  useTestSources();
  auto subject = monitor(kBaby, kChild);
  // Both switches are asked before any child unit runs, so the subject has to remember them until
  // the link is up.
  subject->startWatchingVideo(true);
  subject->startTalking(true);
  // The child begins with its video off, so frames can only arrive if the video command reached
  // it.
  startOurChild({"--video-off-at-start"});
  ASSERT_TRUE(runUntil([&] { return connected(*subject); }, 30s));
  EXPECT_TRUE(runUntil([&] { return subject->remoteRenderer()->framesReceived() > 0; }, 30s));
  EXPECT_TRUE(runUntil([&] { return child_->saw("talkback-audio"); }, 15s));
  std::vector<std::string> commands;
  for (const auto& line : child_->lines())
    if (line.rfind("command ", 0) == 0) commands.push_back(line);
  // Stops the test here if fewer than two commands came, as the lines below index the list.
  ASSERT_GE(commands.size(), 2u);
  // Audio has to be the very first command, ahead of the video, although the test asked only for
  // video and talking.
  EXPECT_EQ(commands[0], R"(command audio {"enable":true})");
  EXPECT_EQ(commands[1], R"(command video {"enable":true})");
  EXPECT_TRUE(logs_->has("Peer connection changed state to RTCPeerConnectionStateConnected"));
}

TEST_F(MonitoredBaby, EveryCommandReachesTheChildAndItsReportComesBack) {
  auto subject = monitor(kBaby, kChild);
  // A second station watching the same baby sees only what the child reports back.
  auto watcher = monitor(kBaby, std::nullopt, "b-station");
  // The watcher turns a reported camera id into an orientation through its own list, so it needs
  // one too.
  watcher->setCameras({{"1", "front", "none"}, {"0", "back", "none"}});
  startOurChild();
  ASSERT_TRUE(runUntil([&] { return connected(*subject); }, 30s));
  const auto& w = *watcher;
  // A case passes in two steps: the child prints childSaw once more, then reported becomes true on
  // the watcher. Reading the watcher keeps a value that the commanding subject set for itself from
  // passing as a report.
  struct Case {
    std::string name;
    std::function<void()> command;
    std::string childSaw;
    std::function<bool()> reported;
  };
  // The last case has no report to wait for and returns true at once, so only the arrival of its
  // command is checked.
  const std::vector<Case> cases = {
      {"torch", [&] { subject->updateTorch(40); }, R"(command torch {"value":40})",
       [&] { return w.torchBrightness().value() == 40; }},
      {"camera", [&] { subject->switchCamera(); }, R"(command nextCamera {"deviceCameraOrientation":"back"})",
       [&] { return w.cameraOrientation().value() == CameraOrientation::back; }},
      {"threshold", [&] { subject->updateAudioThreshold(33); }, R"(command audioThreshold {"audioThreshold":33})",
       [&] { return w.audioThreshold().value() == 33; }},
      {"alerts",
       [&] {
         subject->updateNotificationsSettings({true, false, true, false, true});
       },
       "command notificationsSettings", [&] { return !w.currentNotificationsSettings().batteryLowLevel; }},
      {"motion", [&] { subject->updateMotionDetection(true); }, "command motionDetectionSettings",
       [&] { return w.motionDetectionSettings().value()->enable; }},
      {"motion intensity", [&] { subject->updateMotionDetectionIntensity(MotionDetectionIntensity::high); },
       "command motionDetectionSettings",
       [&] { return w.motionDetectionSettings().value()->motionDetectionIntensity == MotionDetectionIntensity::high; }},
      {"sound analysis", [&] { subject->updateAudioAnalysis(true); }, "command audioAnalysisSettings",
       [&] { return w.isAudioAnalysisEnabled().value() == true; }},
      {"low data", [&] { subject->updateLowDataMode(true); }, "command saveMode",
       [&] { return w.isLowDataModeEnabled().value() == true; }},
      {"power save", [&] { subject->updatePowerSaveMode(true); }, "command saveMode",
       [&] { return w.isPowerSaveModeEnabled().value() == true; }},
      {"talk with video", [&] { subject->startSendingVideo(true); }, R"(command speakVideo {"enable":true})",
       [&] { return w.speakData().value().value() && (*w.speakData().value())->deviceId == kStation; }},
      {"video", [&] { subject->startWatchingVideo(false); }, R"(command video {"enable":false})", [] { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases wait for the same text, so a plain "was seen" would pass too early. If "command
    // saveMode" was seen once for low data, power save needs a second one.
    const auto seen = child_->count(c.childSaw);
    c.command();
    EXPECT_TRUE(runUntil([&] { return child_->count(c.childSaw) > seen; }, 10s));
    EXPECT_TRUE(runUntil(c.reported, 10s));
  }
}

TEST_F(MonitoredBaby, APongFromAnotherChildForThisBabyRelinksToIt) {
  auto subject = monitor(kBaby, kChild);
  startOurChild();
  ASSERT_TRUE(runUntil([&] { return connected(*subject); }, 30s));
  others_.push_back(spawnChild("n-child", kBaby));
  // The old unit's answer to the new unit's ping comes first and changes nothing.
  ASSERT_TRUE(runUntil([&] { return child_->saw("pong-sent n-child"); }, 10s));
  // Changed before the ping, so that discovery already names the new unit when its pong arrives.
  subject->setDeviceIdForSubject([](const std::string&) { return std::optional<std::string>("n-child"); });
  child_->send("ping");  // the new unit answers with a pong that lists the baby
  ASSERT_TRUE(runUntil([&] { return linkedTo(*subject, "n-child"); }, 15s));
  EXPECT_TRUE(runUntil([&] { return connected(*subject); }, 30s));
  // The link is also confirmed from the other end: the new unit itself reports the connection with
  // this station.
  EXPECT_TRUE(runUntil([&] { return others_[0]->saw(std::string("connected ") + kStation); }, 10s));
}

TEST_F(MonitoredBaby, RtcByeDropsTheLinkUntilTheChildSpeaksAgainDiscoveryByeToo) {
  auto subject = monitor(kBaby, kChild);
  std::vector<ConnectionStatus> statuses;
  // Polling could miss a short state between two looks, so every status is recorded from before
  // the first link. The subscription is held in sub until the test ends.
  auto sub = subject->connectionStatus().listen([&](ConnectionStatus s) { statuses.push_back(s); });
  startOurChild();
  ASSERT_TRUE(runUntil([&] { return connected(*subject); }, 30s));
  const auto firstLink = subject->peerConnection();

  child_->send("bye");  // rtc bye: stopped, then the child's next status report links it again
  // Differs both when the link is gone and when a new one has already replaced it, so a quick
  // relink is not missed.
  ASSERT_TRUE(runUntil([&] { return subject->peerConnection() != firstLink; }, 10s));
  ASSERT_TRUE(runUntil([&] { return connected(*subject) && subject->peerConnection(); }, 30s));
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), ConnectionStatus::disconnected), statuses.end());

  child_->send("quit");  // discovery bye
  // After quitting, the unit sends no further status, so nothing links it again and both the
  // connection and the device stay cleared.
  EXPECT_TRUE(runUntil([&] { return !subject->peerConnection() && !linkedTo(*subject, kChild); }, 10s));
}

TEST_F(MonitoredBaby, AChildThatRestartsMidSessionIsLinkedAgain) {
  useTestSources();
  auto subject = monitor(kBaby, kChild);
  subject->startWatchingVideo(true);
  startOurChild();
  ASSERT_TRUE(runUntil([&] { return connected(*subject); }, 30s));
  child_.reset();  // stopped: it says bye on the way out
  ASSERT_TRUE(runUntil([&] { return !subject->peerConnection(); }, 15s));
  // The same id comes back as a new process. The video is not asked for again: the subject has to
  // carry the earlier switch over to the new link.
  startOurChild();
  ASSERT_TRUE(runUntil([&] { return connected(*subject); }, 30s));
  // Counted after the relink, so frames of the first link do not help: with 120 received so far,
  // the wait ends at 121.
  const auto before = subject->remoteRenderer()->framesReceived();
  EXPECT_TRUE(runUntil([&] { return subject->remoteRenderer()->framesReceived() > before; }, 20s));
}

TEST_F(MonitoredBaby, TwoBabiesNeverSeeEachOthersStatusOrMedia) {
  auto first = monitor("baby-1", kChild);
  auto second = monitor("baby-2", "n-child");
  startOurChild();  // films baby-1
  others_.push_back(spawnChild("n-child", "baby-2"));
  ASSERT_TRUE(runUntil([&] { return connected(*first) && connected(*second); }, 40s));
  EXPECT_TRUE(linkedTo(*first, kChild));
  EXPECT_TRUE(linkedTo(*second, "n-child"));

  child_->send(R"(status battery {"level":5,"state":"unplugged"})");
  // The awaited level 5 differs from the 87 of the first reports, so it can only come from the
  // line just sent.
  ASSERT_TRUE(runUntil([&] { return first->batteryState().value()->level == 5; }, 10s));
  // Looked at only after baby-1 has applied the report.
  EXPECT_NE(second->batteryState().value()->level, 5);

  // Baby 2's unit ending its link leaves baby 1's alone.
  others_[0]->send("bye");
  ASSERT_TRUE(runUntil([&] { return !second->peerConnection(); }, 10s));
  EXPECT_TRUE(first->peerConnection());
  EXPECT_TRUE(linkedTo(*first, kChild));
  EXPECT_TRUE(connected(*first));
}

// The child unit page in headless Chromium: written on its own, it reports and obeys the same.
TEST_F(MonitoredBaby, TheBrowserChildIsLinkedByItsReportsAndItsVideoArrives) {
  auto subject = monitor(kBaby, "b-child");
  subject->startWatchingVideo(true);
  startBrowserChild("b-child");
  // Waits longer than the other tests do, as a whole browser has to start first.
  ASSERT_TRUE(runUntil([&] { return connected(*subject); }, 60s));
  // These three are read without waiting: the reports that make the link must have brought the
  // values by the time it is up.
  EXPECT_EQ(subject->activeState().value(), ActiveState::active);
  EXPECT_EQ(subject->batteryState().value(), (Battery{87, BatteryState::unplugged}));
  EXPECT_EQ(subject->connectivityState().value(), ConnectivityState::wifi);
  EXPECT_TRUE(runUntil([&] { return subject->remoteRenderer()->framesReceived() > 0; }, 30s));
}

TEST_F(MonitoredBaby, DisposeReleasesEveryTopicOfTheBaby) {
  auto subject = monitor(kBaby, kChild);
  startOurChild();
  ASSERT_TRUE(runUntil([&] { return connected(*subject); }, 30s));
  // Shows that there was something to release, so the empty list below means more than a baby that
  // never subscribed.
  const auto subscribed = provider_->confirmedTopics().size();
  EXPECT_GE(subscribed, 3u);  // status, discovery, rtc
  // TearDown disposes the same subject once more, so a second dispose has to do no harm.
  subject->dispose();
  // This baby is the only user of the provider here, so the list must become empty and not merely
  // shorter.
  EXPECT_TRUE(runUntil([&] { return provider_->confirmedTopics().empty(); }, 10s))
      << provider_->confirmedTopics().size() << " topics left";
}

}  // namespace
}  // namespace quilo
