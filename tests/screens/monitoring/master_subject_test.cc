/*
 * Drives one monitored baby's session object through its public calls while a fake MQTT provider
 * and a fake WebRTC engine stand in for the network. Input arrives as envelopes put on the
 * provider's topics or as connection states fired on the engine; results are read back from the
 * subject's observables, from the control messages the provider recorded and from the log
 * recorder. Most tests give the settings first, because the topics to listen on and to send to are
 * built from the group, baby and station in them. Tests of the link also need a lookup that names
 * the child unit, then a message from that unit, and then a turn of the main loop until the peer
 * connection is prepared.
 */
#include "screens/monitoring/master_subject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app_localizations.h"
#include "core/mqtt/mqtt_test_support.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "localization/localizations.h"
#include "support/fake_webrtc_engine.h"
#include "support/main_loop.h"
#include "support/memory_store.h"

namespace quilo {
namespace {

namespace wr = plugin_api::webrtc;
using nlohmann::json;
using test::FakeMqttProvider;
using test::FakeWebRtcEngine;
using test::LogRecorder;
using test::runUntil;

constexpr const char* kOwn = "z-station";  // sorts after the child: this side offers
constexpr const char* kChild = "m-child";
// A second child unit, for messages that must be turned away or must cause a relink. It also sorts
// before "z-station", so this station stays the offering side whichever of the two it links to.
constexpr const char* kOtherChild = "n-child";
constexpr const char* kGroup = "g1";
constexpr const char* kSubject = "s1";

// One control message as the provider saw it, already parsed: the topic it went to, the subtype
// from its envelope, and its payload.
struct Sent {
  std::string topic;
  std::string subtype;
  json data;
};

// Every test gets a new subject with its own store, provider and engine, so nothing carries over.
// The subject starts without settings and without a device lookup; tests add these themselves,
// since both absences are cases under test.
class MasterSubjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs = LogRecorder::install();
    // The engine override is process-wide and has to be in place before anything builds a peer
    // connection. TearDown takes it away again so that the next test starts from its own fake.
    setWebRtcEngineOverride(engine);
    // The broker counts as connected from the start, so a test that expects a message to be
    // published does not have to wait for a connection first.
    provider->state.set(MqttConnectionState::connected);
    subject = MasterSubject::create(store, provider);
  }

  // The order matters: dispose first, so that the subject lets go of its connection and topics,
  // then run the main loop until the callbacks this queued are done, and remove the engine last,
  // while nothing can call it any more. One test has disposed the subject before this point, so
  // dispose must accept a second call.
  void TearDown() override {
    subject->dispose();
    runUntil([] { return test::fake_webrtc::pendingCallbacks() == 0 && !g_main_context_pending(nullptr); });
    setWebRtcEngineOverride(nullptr);
    LogRecorder::uninstall();
  }

  // Settings of a station in the master role. The ids here must agree with the topics written out
  // in the helpers below, such as quilo3/g1/s1/status/torch, or the delivered messages would miss
  // the subject's subscriptions.
  static MqttSettings settings() {
    MqttSettings s;
    auto server = std::make_shared<MqttServerSettings>();
    // The first server has an empty user and no credential, the second has both, so the two shapes
    // of entry pass through the settings. The linking test reads the second one back from the
    // engine.
    server->iceServers = {{"stun:stun.example", "", std::nullopt}, {"turn:turn.example", "u", "p"}};
    s.serverSettings = server;
    s.deviceId = kOwn;
    s.groupId = kGroup;
    s.subjectId = kSubject;
    s.role = DeviceRole::master;
    return s;
  }

  // Wraps the payload in an envelope with a fixed timestamp and hands it to the provider as if it
  // came from the broker. The sender is a parameter because the subject decides by it whether a
  // message is its own, from the linked child or from a stranger.
  void deliver(const std::string& topic, const std::string& type, const std::string& subtype,
               const std::optional<std::string>& payload, const std::string& sender) {
    Message envelope{sender, 1700000000000, type, subtype};
    provider->deliver(topic, spliceEnvelope(envelope.toJson(), payload));
  }
  // The topic carries the baby's id, so a status report concerns this baby whoever sent it. The
  // sender defaults to the usual child unit.
  void status(const std::string& subtype, const json& payload, const std::string& sender = kChild) {
    deliver(std::string("quilo3/g1/s1/status/") + subtype, "status", subtype, payload.dump(), sender);
  }
  // The discovery topic belongs to the whole group and names no baby. The subject therefore has to
  // look at the subjectIds in the payload to tell whether a message concerns it.
  void info(const std::string& subtype, const std::optional<json>& payload, const std::string& sender) {
    deliver("quilo3/g1/deviceDiscovery", "info", subtype, payload ? std::optional(payload->dump()) : std::nullopt,
            sender);
  }
  // The rtc topic ends in the receiving station's id and not in the baby's. These messages carry
  // no payload, so the sender is what tells one baby's unit from another's.
  void rtc(const std::string& subtype, const std::string& sender) {
    deliver(std::string("quilo3/g1/rtc/") + kOwn, "rtc", subtype, std::nullopt, sender);
  }
  // The body a child unit sends about itself, with the babies it films. The tests use the same
  // body for "bye" as for "pong".
  static json pong(const std::vector<std::string>& subjects) {
    return {{"role", "slave"},       {"subjectIds", subjects}, {"deviceName", "Phone"},
            {"platform", "android"}, {"version", "1.3.0"},     {"coreVersion", "1.1.0"}};
  }

  // Reads everything published since the list was last cleared and keeps the control messages, in
  // sending order. Other types, such as the signalling of a link, are skipped, so a count taken
  // here is a count of commands. A message without data gives a JSON null, which differs from an
  // empty object.
  std::vector<Sent> sentControls() const {
    std::vector<Sent> out;
    for (const auto& p : provider->published) {
      auto received = parseEnvelope(p.text);
      if (received.envelope.type != "control") continue;
      out.push_back({p.topic, received.envelope.subtype, received.data ? *received.data : json(nullptr)});
    }
    return out;
  }

  // Settings given and the child unit linked through a status report.
  void link(const std::string& child = kChild) {
    // The settings come first because they bring the subscription to the status topic; the lookup
    // has to be there before the report, since the report's sender is compared with it. The torch
    // value 0 equals the starting value, so linking this way leaves the torch unchanged.
    subject->setSettings(settings());
    subject->setDeviceIdForSubject([child](const std::string&) { return std::optional<std::string>(child); });
    status("torch", {{"value", 0}}, child);
    ASSERT_TRUE(subject->peerConnection());
    // The connection object exists as soon as the report is handled, but preparing it takes
    // further turns of the main loop. Firing states or reading tracks has to wait for that.
    ASSERT_TRUE(runUntil([&] { return subject->peerConnection()->prepared(); }));
  }
  // Waits for preparation again because a test may have relinked since link() ran. The fake engine
  // reports no connection by itself, so the connected state is fired by hand.
  void connect() {
    ASSERT_TRUE(runUntil([&] { return subject->peerConnection()->prepared(); }));
    engine->connection()->fireConnectionState(wr::PeerConnectionState::connected);
  }

  std::shared_ptr<LogRecorder> logs;
  std::shared_ptr<FakeWebRtcEngine> engine = std::make_shared<FakeWebRtcEngine>();
  std::shared_ptr<FakeMqttProvider> provider = std::make_shared<FakeMqttProvider>();
  std::shared_ptr<test::MemoryStore> store = std::make_shared<test::MemoryStore>();
  // Created in SetUp and not here, because the engine override has to be installed first.
  std::shared_ptr<MasterSubject> subject;
};

TEST_F(MasterSubjectTest, StartsWithTheDocumentedValues) {
  // The observable holds a value from the start, and that value is an empty optional: "no child
  // linked" is a known state. The outer level would be empty if nothing had been set at all.
  EXPECT_FALSE(subject->slaveDeviceId().value()->has_value());
  EXPECT_EQ(subject->connectionStatus().value(), ConnectionStatus::connecting);
  EXPECT_EQ(subject->batteryState().value(), Battery{});
  EXPECT_EQ(subject->cameraOrientation().value(), CameraOrientation::front);
  // Cameras and capabilities have no value at all until something supplies them, so a screen can
  // tell "not known yet" from an empty list.
  EXPECT_FALSE(subject->cameras().hasValue());
  EXPECT_FALSE(subject->capabilities().hasValue());
  EXPECT_EQ(subject->videoQuality().value(), VideoQuality::hd);
  EXPECT_EQ(subject->audioThreshold().value(), 60);
  EXPECT_EQ(subject->notificationsSettings().value(), Notifications{});
  EXPECT_TRUE(subject->currentNotificationsSettings().motionDetected);
  EXPECT_EQ(subject->motionDetectionSettings().value()->motionDetectionIntensity, MotionDetectionIntensity::medium);
  EXPECT_TRUE((*subject->audioLevelHistory().value())->empty());
  EXPECT_EQ(subject->notificationVideoRecorded().value(), true);
  EXPECT_NE(subject->remoteRenderer(), nullptr);
}

TEST_F(MasterSubjectTest, EveryStatusSubtypeMovesItsObservable) {
  subject->setSettings(settings());
  // The cameras have to be known before the currentCameraId case, because the report carries an id
  // and the orientation is looked up in this list: "0" gives back.
  subject->setCameras({{"0", "back", "none"}, {"1", "front", "none"}});
  struct Case {
    std::string subtype;
    json payload;
    std::function<bool()> applied;
  };
  const auto& s = *subject;
  // The cases run in order on one subject. Reported values are mostly chosen away from the
  // starting ones, for example a threshold of 75 against 60 and a torch of 40 against 0, so a
  // report that was ignored would fail its check.
  const std::vector<Case> cases = {
      {"state", {{"activity", "inactive"}}, [&] { return s.activeState().value() == ActiveState::inactive; }},
      {"audioThreshold", {{"audioThreshold", 75}}, [&] { return s.audioThreshold().value() == 75; }},
      {"torch", {{"value", 40}}, [&] { return s.torchBrightness().value() == 40; }},
      {"torchAvailable", {{"available", true}}, [&] { return s.isTorchAvailable().value() == true; }},
      {"currentCameraId", {{"id", "0"}}, [&] { return s.cameraOrientation().value() == CameraOrientation::back; }},
      {"battery",
       {{"level", 15}, {"state", "charging"}},
       [&] {
         return s.batteryState().value() == Battery{15, BatteryState::charging};
       }},
      {"motionDetectionSettings",
       {{"enable", true}, {"motionDetectionIntensity", "high"}},
       [&] {
         return s.motionDetectionSettings().value() ==
                MotionDetectionSettings{true, false, false, MotionDetectionIntensity::high};
       }},
      {"audioAnalysisSettings", {{"enable", true}}, [&] { return s.isAudioAnalysisEnabled().value() == true; }},
      {"connectivity", {{"type", "5g"}}, [&] { return s.connectivityState().value() == ConnectivityState::fiveG; }},
      {"speak",
       {{"isActive", true}, {"deviceId", "other-station"}},
       [&] { return s.speakData().value().value() && (*s.speakData().value())->deviceId == "other-station"; }},
      {"saveMode",
       {{"isPowerSaveModeEnabled", true}, {"isLowDataModeEnabled", true}, {"isLowResolutionEnabled", true}},
       [&] {
         // The two mode switches follow the report, while the video quality is expected to stay hd
         // although the report has isLowResolutionEnabled set. The quality is changed through
         // updateVideoQuality.
         return s.isPowerSaveModeEnabled().value() == true && s.isLowDataModeEnabled().value() == true &&
                s.videoQuality().value() == VideoQuality::hd;
       }},
      {"audioLevel", {{"audioLevel", -55}}, [&] { return **s.audioLevelHistory().value() == std::vector<int>{50}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtype);
    status(c.subtype, c.payload);
    EXPECT_TRUE(c.applied());
  }
  // The camera report also tells the screens that switching is possible.
  EXPECT_EQ(s.cameraState().value(), (CameraState{CameraOrientation::back, true}));
}

TEST_F(MasterSubjectTest, NotificationsReportKeepsTheLocalMotionSwitch) {
  subject->setSettings(settings());
  // Start from the current values and change one field, so that the later comparison shows which
  // fields came from the report and which stayed local.
  auto local = subject->currentNotificationsSettings();
  local.motionDetected = false;
  subject->updateNotificationsSettings(local);
  status("notificationsSettings",
         {{"batteryCharging", false}, {"batteryLowLevel", true}, {"childDisconnect", false}, {"childAwake", true}});
  // The fields are batteryCharging, batteryLowLevel, childDisconnect, childAwake and
  // motionDetected. The report supplies the first four and has no member for the last, so the
  // false set above must survive; a fresh Notifications would bring back its default of true.
  EXPECT_EQ(subject->currentNotificationsSettings(), (Notifications{false, true, false, true, false}));
}

TEST_F(MasterSubjectTest, BadReportsLeaveTheSubjectUnchangedAndAreLogged) {
  subject->setSettings(settings());
  // The one known camera is the front one, so the id "7" reported below has no match and the
  // orientation must stay at front.
  subject->setCameras({{"1", "front", "none"}});
  const std::vector<std::pair<std::string, json>> bad = {
      {"battery", {{"level", "high"}, {"state", "full"}}},                                       // wrong member type
      {"torch", json::object()},                                                                 // missing member
      {"motionDetectionSettings", {{"enable", true}, {"motionDetectionIntensity", "extreme"}}},  // unknown name
  };
  for (const auto& [subtype, payload] : bad) status(subtype, payload);
  status("currentCameraId", {{"id", "7"}});                                                   // not among the cameras
  deliver("quilo3/g1/s1/status/battery", "status", "battery", std::string("[1,2]"), kChild);  // not an object

  EXPECT_EQ(subject->batteryState().value(), Battery{});
  EXPECT_EQ(subject->torchBrightness().value(), 0);
  EXPECT_EQ(subject->motionDetectionSettings().value(), MotionDetectionSettings{});
  EXPECT_EQ(subject->cameraOrientation().value(), CameraOrientation::front);
  // Five bad reports went in and four matching log entries are expected, so one of the five is
  // dropped without an entry of this kind. A change to the logging or to the list of cases has to
  // keep the two numbers in step.
  EXPECT_EQ(logs->count("Status "), 4);
  // The session goes on.
  status("battery", {{"level", 50}, {"state", "full"}});
  EXPECT_EQ(subject->batteryState().value(), (Battery{50, BatteryState::full}));
}

TEST_F(MasterSubjectTest, OwnMessagesAreIgnored) {
  subject->setSettings(settings());
  // Same topic and a valid payload; the sender is the one difference from a report that would be
  // applied. Without this check a station would react to its own messages when the broker hands
  // them back.
  status("torch", {{"value", 90}}, kOwn);
  EXPECT_EQ(subject->torchBrightness().value(), 0);
}

TEST_F(MasterSubjectTest, AudioLevelsBecomePercentages) {
  // The scale runs from -90 dB at 0 to -20 dB at 100, so -55 gives 35 / 70 = 50 percent. Below the
  // range it goes on unclamped: -97 gives -7 / 70 = -10. Above it the excess is taken off again:
  // -6 would be 120, which is 20 over, and becomes 80.
  const std::vector<std::pair<int, int>> cases = {{-20, 100}, {-55, 50}, {-90, 0}, {-6, 80}, {-97, -10}};
  for (const auto& [decibels, percent] : cases) EXPECT_EQ(audioLevelPercentage(decibels), percent) << decibels;
}

TEST_F(MasterSubjectTest, StatusTextFollowsTheLinkThenTheActivity) {
  const auto& en = lookupAppLocalizations("en");
  struct Case {
    ConnectionStatus status;
    ActiveState activity;
    std::string_view text;
  };
  // The activity matters while the link is connected. In the last two rows the child is active,
  // yet the text tells the state of the link. Connected with an unknown activity reads as
  // Disconnected, so a screen does not claim to know how the baby is.
  const Case cases[] = {{ConnectionStatus::connected, ActiveState::active, "Awake"},
                        {ConnectionStatus::connected, ActiveState::inactive, "Sleeping"},
                        {ConnectionStatus::connected, ActiveState::unknown, "Disconnected"},
                        {ConnectionStatus::connecting, ActiveState::active, "Connecting"},
                        {ConnectionStatus::disconnected, ActiveState::active, "Disconnected"}};
  for (const auto& c : cases) EXPECT_EQ(getStatusText(c.status, c.activity, en), c.text);
}

TEST_F(MasterSubjectTest, EveryCommandChangesTheLocalValueAndSendsOneControlMessage) {
  subject->setSettings(settings());
  struct Case {
    std::string name;
    std::function<void()> command;
    std::string subtype;
    json payload;
    std::function<bool()> local;
  };
  auto& s = *subject;
  // The cases build on each other, because a settings message carries the whole group of values
  // and not just the changed one. Motion detection is switched on in the second case, so the next
  // two payloads still say enable true; the low intensity and the power save mode carry over in
  // the same way. Moving a case changes the payloads expected after it.
  const std::vector<Case> cases = {
      {"torch",
       [&] { s.updateTorch(100); },
       "torch",
       {{"value", 100}},
       [&] { return s.torchBrightnessValue() == 100; }},
      {"motion on",
       [&] { s.updateMotionDetection(true); },
       "motionDetectionSettings",
       {{"enable", true},
        {"isSavingVideoEnabled", false},
        {"isMotionSirenEnabled", false},
        {"motionDetectionIntensity", "medium"}},
       [&] { return s.motionDetectionSettings().value()->enable; }},
      {"motion intensity",
       [&] { s.updateMotionDetectionIntensity(MotionDetectionIntensity::low); },
       "motionDetectionSettings",
       {{"enable", true},
        {"isSavingVideoEnabled", false},
        {"isMotionSirenEnabled", false},
        {"motionDetectionIntensity", "low"}},
       [&] { return s.motionDetectionSettings().value()->motionDetectionIntensity == MotionDetectionIntensity::low; }},
      {"motion videos",
       [&] { s.updateMotionDetectionRecordSettings(true); },
       "motionDetectionSettings",
       {{"enable", true},
        {"isSavingVideoEnabled", true},
        {"isMotionSirenEnabled", false},
        {"motionDetectionIntensity", "low"}},
       [&] { return s.motionDetectionSettings().value()->isSavingVideoEnabled; }},
      {"alerts",
       [&] {
         s.updateNotificationsSettings({false, true, true, false, false});
       },
       "notificationsSettings",
       {{"batteryCharging", false}, {"batteryLowLevel", true}, {"childDisconnect", true}, {"childAwake", false}},
       [&] { return !s.currentNotificationsSettings().motionDetected; }},
      {"sound analysis",
       [&] { s.updateAudioAnalysis(true); },
       "audioAnalysisSettings",
       {{"enable", true}},
       [&] { return s.isAudioAnalysisEnabled().value() == true; }},
      {"threshold",
       [&] { s.updateAudioThreshold(42); },
       "audioThreshold",
       {{"audioThreshold", 42}},
       [&] { return s.audioThreshold().value() == 42; }},
      {"power save",
       [&] { s.updatePowerSaveMode(true); },
       "saveMode",
       {{"isPowerSaveModeEnabled", true}, {"isLowDataModeEnabled", false}, {"isLowResolutionEnabled", false}},
       [&] { return s.isPowerSaveModeEnabled().value() == true; }},
      {"basic quality",
       [&] { s.updateVideoQuality(VideoQuality::basic); },
       "saveMode",
       {{"isPowerSaveModeEnabled", true}, {"isLowDataModeEnabled", false}, {"isLowResolutionEnabled", true}},
       [&] { return s.videoQuality().value() == VideoQuality::basic; }},
      {"low data",
       [&] { s.updateLowDataMode(true); },
       "saveMode",
       {{"isPowerSaveModeEnabled", true}, {"isLowDataModeEnabled", true}, {"isLowResolutionEnabled", true}},
       [&] { return s.isLowDataModeEnabled().value() == true; }},
      {"camera",
       [&] { s.switchCamera(); },
       "nextCamera",
       {{"deviceCameraOrientation", "back"}},
       [&] { return s.cameraOrientation().value() == CameraOrientation::back; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing before the command makes the count below the number of messages this one command
    // sent, whatever the earlier cases published.
    provider->published.clear();
    c.command();
    EXPECT_TRUE(c.local());
    const auto sent = sentControls();
    // The assertion is fatal because the next lines read sent[0]. The exact count also catches a
    // command that sends its message twice.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "quilo3/g1/s1/control/" + c.subtype);
    EXPECT_EQ(sent[0].subtype, c.subtype);
    EXPECT_EQ(sent[0].data, c.payload);
  }
}

// Without settings there is no group or baby to build a topic from, so nothing is published. The
// local value changes all the same, and the command does not fail.
TEST_F(MasterSubjectTest, CommandsWithoutSettingsOnlyChangeTheLocalValue) {
  subject->updateTorch(30);
  subject->updateVideoQuality(VideoQuality::basic);
  EXPECT_EQ(subject->torchBrightnessValue(), 30);
  EXPECT_TRUE(provider->published.empty());
}

TEST_F(MasterSubjectTest, CameraSwitchingFollowsTheKnownCameras) {
  subject->setSettings(settings());
  struct Case {
    std::vector<Camera> cameras;
    bool canSwitch;
  };
  // Switching takes a front and a back camera, and the number of cameras is not enough: front with
  // "other" is two cameras and still false.
  const Case cases[] = {{{{"1", "front", ""}, {"2", "other", ""}}, false},
                        {{{"1", "front", ""}, {"0", "back", ""}}, true},
                        {{{"1", "front", ""}}, false}};
  for (const auto& c : cases) {
    subject->setCameras(c.cameras);
    EXPECT_EQ(subject->cameraState().value()->canSwitchCamera, c.canSwitch);
  }
  // From "other" the camera stays "other".
  subject->setCameras({{"2", "other", ""}});
  // The report is accepted because the id "2" is in the list just set, and it moves the
  // orientation from front to other.
  status("currentCameraId", {{"id", "2"}});
  provider->published.clear();
  subject->switchCamera();
  // A message is sent even though the orientation does not change.
  ASSERT_EQ(sentControls().size(), 1u);
  EXPECT_EQ(sentControls()[0].data, (json{{"deviceCameraOrientation", "other"}}));
}

TEST_F(MasterSubjectTest, VideoRecordedSwitchIsStoredPerBabyAndNeverSent) {
  // The key ends in the baby's id, which the subject learns from the settings, so the value must
  // be stored before setSettings. The starting value is true, so reading false proves that the
  // store was used.
  test::runTask(store->setBool("notificationVideoRecorded-s1", false));
  subject->setSettings(settings());
  EXPECT_EQ(subject->notificationVideoRecorded().value(), false);
  subject->updateNotificationVideoRecorded(true);
  // The write to the store finishes on the main loop, so the test waits for the value to arrive
  // there and does not read it straight after the call.
  ASSERT_TRUE(runUntil([&] { return store->getBool("notificationVideoRecorded-s1") == true; }));
  EXPECT_TRUE(sentControls().empty());
}

// ---- Linking the child unit -----------------------------------------------------------------------

TEST_F(MasterSubjectTest, AStatusFromTheDiscoveredChildLinksOnce) {
  subject->setSettings(settings());
  int lookups = 0;
  subject->setDeviceIdForSubject([&](const std::string& id) {
    ++lookups;
    EXPECT_EQ(id, kSubject);
    return std::optional<std::string>(kChild);
  });
  status("torch", {{"value", 0}}, kOtherChild);  // not the discovered one
  EXPECT_FALSE(subject->peerConnection());
  status("torch", {{"value", 0}});
  status("battery", {{"level", 80}, {"state", "full"}});
  ASSERT_TRUE(subject->peerConnection());
  // Two reports came from the right child, but one configuration reached the engine: a report from
  // the unit that is already linked builds no second connection.
  EXPECT_EQ(engine->configurations.size(), 1u);
  // The outer optional is the observable's own, the inner one says whether a child is linked.
  // Comparing with the nested type checks both levels.
  EXPECT_EQ(subject->slaveDeviceId().value(), std::optional<std::optional<std::string>>(kChild));
  EXPECT_EQ(subject->peerConnection()->peerId(), kChild);
  // The relay servers of the settings reach the engine.
  ASSERT_EQ(engine->configurations[0].iceServers.size(), 2u);
  EXPECT_EQ(engine->configurations[0].iceServers[1].urls, "turn:turn.example");
  // A lower bound, because the stranger's report and the child's first report each have to ask the
  // lookup, while further calls are allowed.
  EXPECT_GE(lookups, 2);
}

TEST_F(MasterSubjectTest, PongRelinksOnlyForAnotherChildFilmingThisBaby) {
  link();
  const auto first = subject->peerConnection();
  info("pong", pong({kSubject}), kChild);
  EXPECT_EQ(subject->peerConnection(), first);
  info("pong", pong({"another-baby"}), kOtherChild);
  EXPECT_EQ(subject->peerConnection(), first);
  // This sender differs from the linked child and also lists this baby, so the link moves to it,
  // even though the lookup from link() still names the first child. The two pongs before it each
  // miss one of these conditions.
  info("pong", pong({kSubject}), kOtherChild);
  ASSERT_TRUE(subject->peerConnection());
  EXPECT_NE(subject->peerConnection(), first);
  EXPECT_EQ(subject->peerConnection()->peerId(), kOtherChild);
  // The replaced connection must be closed and not just dropped, or the old child would keep a
  // live connection.
  EXPECT_TRUE(engine->connections.front()->disposed);
}

TEST_F(MasterSubjectTest, ByeStopsTheLinkOnlyFromWhoMayFilmThisBaby) {
  link();  // discovery names kChild for this baby
  // The payload lists this baby, but the lookup names another unit for it, so the sender has no
  // say over this link.
  info("bye", pong({kSubject}), kOtherChild);
  EXPECT_TRUE(subject->peerConnection());
  // The rtc topic is shared by all babies of this station: another baby's unit does not stop this one.
  rtc("bye", kOtherChild);
  EXPECT_TRUE(subject->peerConnection());
  // The child is no longer known to discovery. If a bye were then refused for lack of a match, the
  // link could not be ended by message at all.
  subject->setDeviceIdForSubject([](const std::string&) { return std::optional<std::string>(); });
  rtc("bye", kOtherChild);  // nobody is known to film the baby: any bye stops
  EXPECT_FALSE(subject->peerConnection());
  EXPECT_EQ(subject->connectionStatus().value(), ConnectionStatus::disconnected);

  // The rtc subscription stays: the next rtc message links again, and is not handed on.
  rtc("sdp", kChild);
  ASSERT_TRUE(subject->peerConnection());
  EXPECT_EQ(subject->peerConnection()->peerId(), kChild);
  info("bye", pong({kSubject}), kChild);
  EXPECT_FALSE(subject->peerConnection());
  EXPECT_FALSE(subject->slaveDeviceId().value()->has_value());
}

// The lookup from link() stays in place after the bye, so signalling from another unit is refused
// although no link is open. The same message from the named child links again.
TEST_F(MasterSubjectTest, AnotherBabysChildUnitNeverLinksThisBaby) {
  link();
  rtc("bye", kChild);
  ASSERT_FALSE(subject->peerConnection());
  rtc("sdp", kOtherChild);
  EXPECT_FALSE(subject->peerConnection());
  rtc("sdp", kChild);
  EXPECT_TRUE(subject->peerConnection());
}

TEST_F(MasterSubjectTest, PeerStatesMapToTheLinkStatus) {
  link();
  ASSERT_TRUE(runUntil([&] { return subject->peerConnection()->prepared(); }));
  auto& pc = *engine->connection();
  struct Case {
    wr::PeerConnectionState state;
    ConnectionStatus status;
    bool connecting;
  };
  // The order tests transitions too: connecting comes back after disconnected, and must raise the
  // connecting flag again. A new connection shows the status connecting but leaves
  // isPeerConnecting false, so the two observables are not interchangeable.
  const Case cases[] = {{wr::PeerConnectionState::connecting, ConnectionStatus::connecting, true},
                        {wr::PeerConnectionState::connected, ConnectionStatus::connected, false},
                        {wr::PeerConnectionState::disconnected, ConnectionStatus::disconnected, false},
                        {wr::PeerConnectionState::connecting, ConnectionStatus::connecting, true},
                        {wr::PeerConnectionState::failed, ConnectionStatus::disconnected, false},
                        {wr::PeerConnectionState::newState, ConnectionStatus::connecting, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(wr::name(c.state));
    pc.fireConnectionState(c.state);
    EXPECT_EQ(subject->connectionStatus().value(), c.status);
    EXPECT_EQ(subject->isPeerConnecting().value(), c.connecting);
  }
  EXPECT_TRUE(logs->has("Peer connection changed state to RTCPeerConnectionStateFailed"));
}

TEST_F(MasterSubjectTest, SwitchesAskedBeforeTheLinkConnectsAreAppliedInOrderWhenItDoes) {
  link();
  subject->startListening(false);
  subject->startWatchingVideo(true);
  subject->startTalking(true);
  // Clears what linking published, so that the checks below see just the messages sent on
  // connecting.
  provider->published.clear();
  EXPECT_TRUE(sentControls().empty());
  EXPECT_FALSE(subject->isWatchingVideo().value().value());

  connect();
  const auto sent = sentControls();
  // The order is fixed: audio, then video, then speakVideo. Audio goes out as true despite the
  // startListening(false) above, so connecting turns listening on. speakVideo is false because
  // talking was requested without sending video.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].subtype, "audio");
  EXPECT_EQ(sent[0].data, (json{{"enable", true}}));
  EXPECT_EQ(sent[1].subtype, "video");
  EXPECT_EQ(sent[1].data, (json{{"enable", true}}));
  EXPECT_EQ(sent[2].subtype, "speakVideo");
  EXPECT_EQ(sent[2].data, (json{{"enable", false}}));
  EXPECT_TRUE(subject->isListening().value().value());
  EXPECT_TRUE(subject->isWatchingVideo().value().value());
  EXPECT_TRUE(subject->isTalking().value().value());
  EXPECT_TRUE(engine->connection()->addedTracks.at(1)->enabled());  // the microphone
}

TEST_F(MasterSubjectTest, AReconnectedLinkRestoresTheLastRequestedVideo) {
  link();
  connect();
  subject->startWatchingVideo(true);
  engine->connection()->fireConnectionState(wr::PeerConnectionState::disconnected);
  provider->published.clear();
  engine->connection()->fireConnectionState(wr::PeerConnectionState::connected);
  const auto sent = sentControls();
  // The audio message comes first on connecting, so the video request is at index 1. The bound
  // lets further messages follow without breaking the test.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1].subtype, "video");
  EXPECT_EQ(sent[1].data, (json{{"enable", true}}));
}

TEST_F(MasterSubjectTest, TalkingWithVideoWaitsForAnotherStationToStop) {
  link();
  connect();
  // Another station holds the speaking role. While it does, the request below is refused: nothing
  // is sent and the local value stays false.
  status("speak", {{"isActive", true}, {"deviceId", "other-station"}});
  provider->published.clear();
  subject->startSendingVideo(true);
  EXPECT_TRUE(sentControls().empty());
  EXPECT_FALSE(subject->isSendingVideo().value().value());

  status("speak", {{"isActive", false}});
  // The refused request is not kept for later, so the test asks again once the other station has
  // stopped.
  subject->startSendingVideo(true);
  ASSERT_EQ(sentControls().size(), 1u);
  EXPECT_EQ(sentControls()[0].subtype, "speakVideo");
  // Track 0 is the camera and track 1 the microphone, in the order they were added to the
  // connection.
  EXPECT_TRUE(engine->connection()->addedTracks.at(0)->enabled());  // the camera
}

TEST_F(MasterSubjectTest, StopAndDisposeLeaveNothingBehind) {
  link();
  connect();
  subject->stopPeerConnection();
  EXPECT_FALSE(subject->peerConnection());
  EXPECT_FALSE(subject->isListening().value().value());
  EXPECT_EQ(subject->connectionStatus().value(), ConnectionStatus::disconnected);
  EXPECT_TRUE(engine->connection()->disposed);

  rtc("sdp", kChild);  // links again
  ASSERT_TRUE(subject->peerConnection());
  ASSERT_TRUE(runUntil([&] { return subject->peerConnection()->prepared(); }));
  // The messenger is kept before dispose, because the list of topics to compare against is read
  // from it afterwards.
  const auto messenger = subject->messenger();
  subject->dispose();
  EXPECT_TRUE(engine->connection()->disposed);
  // A topic that stays subscribed would keep delivering messages for a baby nobody watches. The
  // topics are taken from the brokers and not written out here, so new subtopics are covered
  // without changing the test.
  for (auto type : {CoreMessageType::status, CoreMessageType::info, CoreMessageType::rtc}) {
    for (const auto& topic : messenger->broker(type)->allSubtopics()) {
      EXPECT_NE(std::find(provider->unsubscribed.begin(), provider->unsubscribed.end(), topic),
                provider->unsubscribed.end())
          << topic;
    }
  }
  EXPECT_EQ(subject->subscriptionCount(), 0u);
  EXPECT_FALSE(subject->connectionStatus().hasListeners());
  EXPECT_TRUE(subject->connectionStatus().isClosed());
  // Nothing reacts any more.
  status("torch", {{"value", 10}});
  EXPECT_EQ(subject->torchBrightnessValue(), 0);
}

}  // namespace
}  // namespace quilo
