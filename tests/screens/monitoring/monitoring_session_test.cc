/*
 * Runs the view-models of a monitoring session, first one baby's, then the whole screen's, then
 * the session that owns both, against mocked repositories and fake transport. A baby's view-model
 * loads the group and the settings, hands them to its master subject, and from there on turns
 * screen switches into commands and observables into screen state. The session registers
 * view-models in a process-wide registry, so the fixture resets that registry before and after
 * each test. Loading, timers and connection setup all run on the main loop, so the tests turn it
 * with runUntil or runTask before they look at results.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/service_registry.h"
#include "core/mqtt/mqtt_test_support.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "screens/monitoring/master_viewmodel.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "screens/monitoring/monitoring_session.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "service/notifications_service.h"
#include "support/fake_webrtc_engine.h"
#include "support/main_loop.h"
#include "support/memory_store.h"

namespace quilo {
namespace {

namespace wr = plugin_api::webrtc;
using nlohmann::json;
using test::FakeMqttProvider;
using test::runTask;
using test::runUntil;
using ::testing::_;
using ::testing::NiceMock;

// This station's id, which settingsFor puts into the settings. It differs from the child's id,
// since messages a station sent itself are ignored.
constexpr const char* kOwn = "z-station";
constexpr const char* kChild = "m-child";

// The name is derived from the id, so two calls with the same id give equal subjects and can be
// compared with what the view-models hold.
ApiSubject baby(const std::string& id) { return ApiSubject{id, "Baby " + id, "default1"}; }

class MonitoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs = test::LogRecorder::install();
    // Clears what an earlier test may have registered. A leftover view-model would otherwise be
    // found under the same baby id.
    ServiceRegistry::instance().resetForTesting();
    setWebRtcEngineOverride(engine);
    provider->state.set(MqttConnectionState::connected);
    // These are defaults and not expectations: the calls may come any number of times, and a test
    // can replace a default by a later ON_CALL.
    ON_CALL(*user, getGroupId()).WillByDefault([] { return test::ready<std::string>("g1"); });
    ON_CALL(*user, getUser(_)).WillByDefault([](bool) { return test::ready(UserResponse{}); });
    ON_CALL(*mqtt, getSubjectMqttSettings(_, _, _)).WillByDefault([](std::string g, std::string s, DeviceRole r) {
      return settingsFor(g, s, r);
    });
    // The lambda reads the member when it is called, so a test can change backendSubjects after a
    // view-model was built and the next load sees the new list. getDevices works the same way with
    // deviceList.
    ON_CALL(*subjects, getSubjects(_, _)).WillByDefault([this](std::string, bool) {
      return test::ready(backendSubjects);
    });
    ON_CALL(*devices, getDevices(_, _)).WillByDefault([this](std::string, bool) { return test::ready(deviceList); });
  }
  void TearDown() override {
    // The view-models local to the test body are gone by now, but work they queued may still be
    // waiting. It has to run while the registry and the fake engine are in place.
    runUntil([] { return test::fake_webrtc::pendingCallbacks() == 0 && !g_main_context_pending(nullptr); });
    ServiceRegistry::instance().resetForTesting();
    setWebRtcEngineOverride(nullptr);
    test::LogRecorder::uninstall();
  }

  // Echoes the group, baby and role it was asked for, so a test can see what the view-model
  // requested. The parameters are taken by value because this is a coroutine and its frame must
  // own them.
  static Task<MqttSettings> settingsFor(std::string group, std::string subject, DeviceRole role) {
    MqttSettings s;
    s.serverSettings = std::make_shared<MqttServerSettings>();
    s.deviceId = kOwn;
    s.groupId = group;
    s.subjectId = subject;
    s.role = role;
    co_return s;
  }

  SubjectViewmodel::Dependencies subjectDeps() {
    SubjectViewmodel::Dependencies d;
    d.user = user;
    d.mqttSettings = mqtt;
    d.discoverer = discoverer;
    d.devices = devices;
    d.notifications = alerts;
    d.preferences = store;
    d.provider = provider;
    // A short tick lets the time counters climb fast, so a test can wait for a count of 125
    // without real minutes passing.
    d.tick = std::chrono::milliseconds(2);
    return d;
  }
  MasterViewmodel::Dependencies masterDeps() {
    return MasterViewmodel::Dependencies{user, subjects, discoverer, pushes, store};
  }
  // Returns once loading is done, so callers can rely on settings being present. The check is
  // EXPECT because the ASSERT macros need a function that returns void. A test whose load fails
  // has to call create itself, as loaded() would not be reached in the expected way.
  std::shared_ptr<SubjectViewmodel> makeSubject(const std::string& id) {
    auto vm = SubjectViewmodel::create(id, subjectDeps());
    EXPECT_TRUE(runUntil([&] { return vm->loaded(); }));
    return vm;
  }

  std::shared_ptr<test::LogRecorder> logs;
  std::shared_ptr<test::FakeWebRtcEngine> engine = std::make_shared<test::FakeWebRtcEngine>();
  std::shared_ptr<FakeMqttProvider> provider = std::make_shared<FakeMqttProvider>();
  // The subject and master dependencies both point to this one store, as they do to the same user
  // repository and discoverer.
  std::shared_ptr<test::MemoryStore> store = std::make_shared<test::MemoryStore>();
  std::shared_ptr<NiceMock<test::MockUserRepository>> user = std::make_shared<NiceMock<test::MockUserRepository>>();
  std::shared_ptr<NiceMock<test::MockMqttSettingsRepository>> mqtt =
      std::make_shared<NiceMock<test::MockMqttSettingsRepository>>();
  std::shared_ptr<NiceMock<test::MockDeviceRepository>> devices =
      std::make_shared<NiceMock<test::MockDeviceRepository>>();
  std::shared_ptr<NiceMock<test::MockSubjectsRepository>> subjects =
      std::make_shared<NiceMock<test::MockSubjectsRepository>>();
  std::shared_ptr<test::FakeSubjectNotifications> alerts = std::make_shared<test::FakeSubjectNotifications>();
  std::shared_ptr<test::FakeDiscoverer> discoverer = std::make_shared<test::FakeDiscoverer>();
  std::shared_ptr<NotificationsService> pushes = std::make_shared<NotificationsService>();
  std::vector<ApiSubject> backendSubjects = {baby("a"), baby("b"), baby("c")};
  std::vector<DeviceResponse> deviceList;
};

// ---- One baby's view-model ------------------------------------------------------------------------

TEST(VersionCheck, ComparesTheNumbersFromTheLeft) {
  // The first differing number decides: 2.0.0 passes on its first number, 1.0.9 fails on its
  // second despite the 9. A fourth number does no harm. A version that lacks the third number, has
  // an empty one or has a letter in its place is refused, so 1.1 does not count as 1.1.0.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"1.1.0", true}, {"1.10.0", true}, {"2.0.0", true}, {"1.1.0.5", true},     {"1.0.9", false},
      {"1.1", false},  {"1.x.0", false}, {"", false},     {std::nullopt, false}, {"1..0", false}};
  for (const auto& [version, expected] : cases) {
    EXPECT_EQ(isAtLeastVersion(version, "1.1.0"), expected) << version.value_or("(none)");
  }
}

TEST_F(MonitoringTest, LoadingHandsTheSettingsOverAndSubscribesTheBabysAlerts) {
  auto vm = makeSubject("a");
  ASSERT_TRUE(vm->masterSubject()->settings());
  EXPECT_EQ(vm->masterSubject()->settings()->subjectId, "a");
  EXPECT_EQ(vm->masterSubject()->settings()->role, DeviceRole::master);
  // The alerts are subscribed by a task of their own, which may still be running when the
  // view-model reports itself loaded.
  ASSERT_TRUE(runUntil([&] { return alerts->subscribed.size() == 1; }));
  vm->dispose();
  ASSERT_TRUE(runUntil([&] { return alerts->unsubscribed == std::vector<std::string>{"a"}; }));
}

TEST_F(MonitoringTest, AFailedGroupLoadLeavesTheBabyConnecting) {
  ON_CALL(*user, getGroupId()).WillByDefault([] { return test::failed<std::string>("offline"); });
  auto vm = SubjectViewmodel::create("a", subjectDeps());
  // There is no finished load to wait for, so the test runs the loop until nothing is pending.
  runUntil([] { return !g_main_context_pending(nullptr); });
  EXPECT_FALSE(vm->masterSubject()->settings());
  EXPECT_EQ(vm->subjectUiState().value()->connectionStatus, ConnectionStatus::connecting);
  vm->switchTorch(true);  // nothing to send with
  EXPECT_TRUE(provider->published.empty());
}

TEST_F(MonitoringTest, MonitoringTimeIsAnnouncedInWholeMinutes) {
  auto vm = makeSubject("a");
  std::vector<std::string> announced;
  auto sub = vm->monitoringTimeMinutes().listen([&](const std::string& text) { announced.push_back(text); });
  // 125 seconds are two minutes and five seconds. That is past the third announcement and well
  // short of the fourth at 180, so a few extra ticks do not change the list.
  ASSERT_TRUE(runUntil([&] { return *vm->monitoringTime().value() >= 125; }));
  EXPECT_EQ(announced, (std::vector<std::string>{"00:00", "00:01", "00:02"}));
}

TEST_F(MonitoringTest, ActivityTimeCountsFromEachChangeOfActivity) {
  auto vm = makeSubject("a");
  runUntil([&] { return *vm->monitoringTime().value() >= 5; });
  // Monitoring time has reached 5 by now, but the activity clock stays at 0 until a first activity
  // is known.
  EXPECT_EQ(vm->subjectActivityTime().value(), 0);  // no report yet
  vm->masterSubject()->updateActiveState(ActiveState::active);
  ASSERT_TRUE(runUntil([&] { return *vm->subjectActivityTime().value() >= 3; }));
  vm->masterSubject()->updateActiveState(ActiveState::inactive);
  // The reset happens within the update call, so no turn of the loop is needed before this check.
  EXPECT_EQ(vm->subjectActivityTime().value(), 0);
  ASSERT_TRUE(runUntil([&] { return *vm->subjectActivityTime().value() >= 1; }));
}

TEST_F(MonitoringTest, TheChildUnitsCapabilitiesAreLoadedWhenItLinks) {
  DeviceResponse phone;
  phone.uuid = kChild;
  // The capabilities are stored as JSON text inside the device record, so loading them also tests
  // the parsing. The front and the back camera in it are what makes switching possible below.
  phone.capabilities =
      R"({"cameras":[{"id":"1","orientation":"front","torch":"none"},)"
      R"({"id":"0","orientation":"back","torch":"available"}],"codecs":["VP8"],"isMotionDetectionSupported":true,)"
      R"("isMotionRecordingSupported":false,"isMotionSirenSupported":false,"isPlaybackSupported":false,)"
      R"("isAudioAnalysisSupported":true})";
  deviceList = {phone};
  // The id must equal both the uuid in the backend's list and the sender of the report below: the
  // report links the child, and the child's id then finds its capabilities.
  discoverer->devices = {{kChild, DeviceRole::slave, {"a"}, "Phone", std::nullopt, "1.2.0", true}};
  auto vm = makeSubject("a");
  const auto& subject = *vm->masterSubject();
  // A status report of the discovered child links it.
  Message envelope{kChild, 1700000000000, "status", "torch"};
  provider->deliver("quilo3/g1/a/status/torch", spliceEnvelope(envelope.toJson(), std::string(R"({"value":0})")));
  ASSERT_TRUE(subject.peerConnection());
  // The link is there at once, but the device list is loaded by a task, so the cameras arrive
  // later.
  ASSERT_TRUE(runUntil([&] { return subject.cameras().hasValue(); }));
  EXPECT_EQ(subject.cameras().value()->size(), 2u);
  EXPECT_TRUE(subject.supportsSaveMode().value().value());
  EXPECT_TRUE(subject.cameraState().value()->canSwitchCamera);
}

TEST_F(MonitoringTest, SwitchesDriveTheMasterSubject) {
  auto vm = makeSubject("a");
  discoverer->devices = {{kChild, DeviceRole::slave, {"a"}, "Phone", std::nullopt, "1.0.0", true}};
  vm->masterSubject()->initiatePeerConnection(kChild);
  ASSERT_TRUE(runUntil([&] { return vm->masterSubject()->peerConnection()->prepared(); }));
  engine->connection()->fireConnectionState(wr::PeerConnectionState::connected);
  EXPECT_EQ(vm->subjectUiState().value()->connectionStatus, ConnectionStatus::connected);

  // Connecting sends messages of its own, audio among them, which would otherwise be counted
  // below.
  provider->published.clear();
  vm->switchMute(true);
  vm->switchMute(false);
  std::vector<json> audio;
  for (const auto& p : provider->published) {
    auto r = parseEnvelope(p.text);
    if (r.envelope.subtype == "audio") audio.push_back(*r.data);
  }
  // Mute is the reverse of the audio switch on the wire: muting sends enable false and unmuting
  // sends enable true.
  EXPECT_EQ(audio, (std::vector<json>{{{"enable", false}}, {{"enable", true}}}));

  vm->switchTalk(true);
  vm->switchTalkWithVideoOn(true);
  EXPECT_EQ(vm->videoState().value(), (VideoState{false, true, true}));
  // Sending video depends on talking. If this switch left it on, the camera would go on sending
  // after the user had ended the talk.
  vm->switchTalk(false);  // ends talking with video too
  EXPECT_EQ(vm->videoState().value(), VideoState::makeDefault());
  EXPECT_FALSE(vm->masterSubject()->isSendingVideo().value().value());
  EXPECT_EQ(vm->subjectUiState().value()->videoState, VideoState::makeDefault());

  vm->switchTorch(true);
  // The screen has a plain on/off switch while the subject keeps a brightness, so on becomes 100.
  EXPECT_EQ(vm->masterSubject()->torchBrightnessValue(), 100);
  vm->stopMonitoring();
  EXPECT_EQ(vm->subjectUiState().value()->connectionStatus, ConnectionStatus::disconnected);
}

// ---- The session's view-model ---------------------------------------------------------------------

TEST_F(MonitoringTest, LayoutFollowsTheListAndTheSelection) {
  auto one = MasterViewmodel::create({baby("a")}, masterDeps());
  // The flag is false when the baby is alone on the screen and true, as below, when it was picked
  // out of several, so the layout tells whether there is a grid to go back to.
  EXPECT_EQ(one->screenState().value(), ScreenState(SingleSubjectState{baby("a"), false}));

  auto three = MasterViewmodel::create({baby("a"), baby("b"), baby("c")}, masterDeps());
  EXPECT_EQ(three->screenState().value(), ScreenState(SubjectsGridState{{baby("a"), baby("b"), baby("c")}}));
  three->selectSubjectWithId("b");
  EXPECT_EQ(three->screenState().value(), ScreenState(SingleSubjectState{baby("b"), true}));
  // An unknown id is ignored and the earlier selection stays; it does not fall back to the grid.
  three->selectSubjectWithId("unknown");
  EXPECT_EQ(three->screenState().value(), ScreenState(SingleSubjectState{baby("b"), true}));
  three->selectSubject(std::nullopt);
  three->removeSubject(baby("a"));
  three->removeSubject(ApiSubject{"c", "Renamed", "default2"});  // matched by identifier
  EXPECT_EQ(three->screenState().value(), ScreenState(SingleSubjectState{baby("b"), false}));

  // An empty list gives an empty grid and not a single-baby state, which would need a baby to
  // show.
  auto none = MasterViewmodel::create({}, masterDeps());
  EXPECT_EQ(none->screenState().value(), ScreenState(SubjectsGridState{}));
}

TEST_F(MonitoringTest, AddingAppendsKnownBabiesInOrder) {
  auto vm = MasterViewmodel::create({baby("a")}, masterDeps());
  runTask(vm->addSubjects({"c", "missing", "b"}));
  // The order is that of the request and not of the backend, which lists b before c. The id the
  // backend does not know is left out without an error.
  EXPECT_EQ(vm->currentSubjects(), (std::vector<ApiSubject>{baby("a"), baby("c"), baby("b")}));

  ON_CALL(*user, getGroupId()).WillByDefault([] { return test::failed<std::string>("offline"); });
  std::vector<std::exception_ptr> errors;
  auto sub = vm->error().listen([&](const std::exception_ptr& e) { errors.push_back(e); });
  runTask(vm->addSubjects({"c"}));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(logs->has("addSubjects failed: "));
}

TEST_F(MonitoringTest, ABabyChangeReloadsAndDropsBabiesTheBackendNoLongerKnows) {
  auto vm = MasterViewmodel::create({baby("a"), baby("b")}, masterDeps());
  // Three changes at once: a is gone, b has a new name and c is new. The result must be b alone
  // with the new name, since a reload refreshes the monitored babies and does not add others.
  backendSubjects = {ApiSubject{"b", "Bella", "default3"}, baby("c")};
  pushes->fcmMessage().emit(fcm::SubjectChanged{});
  ASSERT_TRUE(runUntil([&] { return vm->subjectCount() == 1; }));
  EXPECT_EQ(vm->currentSubjects()[0].name, "Bella");
}

TEST_F(MonitoringTest, RejectionsReachTheSessionOnlyWhileItRuns) {
  auto vm = MasterViewmodel::create({baby("a")}, masterDeps());
  std::vector<MonitoringRejectionReason> heard;
  auto sub = vm->rejectedMonitoring().listen([&](MonitoringRejectionReason r) { heard.push_back(r); });
  // The view-model registers its callback when it is created. The check is fatal because the next
  // line calls it.
  ASSERT_TRUE(discoverer->rejected);
  discoverer->rejected(MonitoringRejectionReason::inBackground);
  vm->dispose();
  // The callback must be withdrawn on dispose, as the discoverer outlives the view-model and could
  // otherwise call into an ended session.
  EXPECT_FALSE(discoverer->rejected);
  EXPECT_EQ(heard, std::vector<MonitoringRejectionReason>{MonitoringRejectionReason::inBackground});
}

TEST_F(MonitoringTest, HeadersCarryTheStoredAccessToken) {
  runTask(store->setString("accessToken", "tok"));
  auto vm = MasterViewmodel::create({baby("a")}, masterDeps());
  EXPECT_EQ(vm->headers().at("Authorization"), "Bearer tok");
}

// ---- The session ----------------------------------------------------------------------------------

class MonitoringSessionTest : public MonitoringTest {
 protected:
  // The factory passed in waits until the baby's view-model has loaded, so view-models found in
  // the registry afterwards already have their settings. It captures the fixture, which outlives
  // the session in each test.
  std::unique_ptr<MonitoringSession> start(std::vector<ApiSubject> babies) {
    return std::make_unique<MonitoringSession>(std::move(babies), masterDeps(),
                                               [this](const std::string& id) { return makeSubject(id); });
  }
};

TEST_F(MonitoringSessionTest, EachBabysViewModelIsRegisteredUnderItsIdentifier) {
  auto session = start({baby("a"), baby("b")});
  EXPECT_EQ(getIfRegistered<MasterViewmodel>(), session->master());
  ASSERT_TRUE(MonitoringSession::subjectViewmodel("a"));
  EXPECT_EQ(MonitoringSession::subjectViewmodel("a")->subjectId(), "a");
  EXPECT_NE(MonitoringSession::subjectViewmodel("a"), MonitoringSession::subjectViewmodel("b"));
}

TEST_F(MonitoringSessionTest, StoppingOneOfTwoLeavesTheOtherFullScreen) {
  auto session = start({baby("a"), baby("b")});
  // Holding a reference keeps the view-model alive after the registry lets it go, so the test can
  // tell that it was disposed and not merely forgotten.
  auto a = MonitoringSession::subjectViewmodel("a");
  session->master()->selectSubject(baby("a"));
  // The result says whether the session has ended. One baby is left here, so it is false, and
  // stopping the last one below gives true. The stopped baby was also the selected one, so its
  // selection must go with it.
  EXPECT_FALSE(session->stopSubject(baby("a")));
  EXPECT_TRUE(a->isDisposed());
  EXPECT_FALSE(MonitoringSession::subjectViewmodel("a"));
  EXPECT_EQ(session->master()->screenState().value(), ScreenState(SingleSubjectState{baby("b"), false}));

  EXPECT_TRUE(session->stopSubject(baby("b")));
  EXPECT_TRUE(session->ended());
  EXPECT_FALSE(getIfRegistered<MasterViewmodel>());
  EXPECT_FALSE(MonitoringSession::subjectViewmodel("b"));
}

TEST_F(MonitoringSessionTest, StopAllReleasesEveryBabyAndLeavesNoTimerOrTopic) {
  auto session = start({baby("a"), baby("b"), baby("c")});
  // An id the backend does not know must not leave a view-model behind, as nobody would stop it
  // later.
  runTask(session->addSubjects({"missing"}));
  EXPECT_FALSE(MonitoringSession::subjectViewmodel("missing"));
  std::vector<std::shared_ptr<SubjectViewmodel>> vms;
  // The pointers are collected before stopAll because the registry no longer gives them out
  // afterwards.
  for (const auto* id : {"a", "b", "c"}) vms.push_back(MonitoringSession::subjectViewmodel(id));
  session->stopAll();
  for (const auto& vm : vms) {
    EXPECT_TRUE(vm->isDisposed());
    EXPECT_EQ(vm->subscriptionCount(), 0u);
    EXPECT_EQ(vm->masterSubject()->subscriptionCount(), 0u);
    // A closed observable shows that the monitoring clock has ended; a running timer would need it
    // to publish the next value.
    EXPECT_TRUE(vm->monitoringTime().isClosed());
    EXPECT_TRUE(vm->masterSubject()->disposed());
  }
  // Every topic subscribed for the babies was released.
  for (const auto& topic : provider->subscribed) {
    EXPECT_NE(std::find(provider->unsubscribed.begin(), provider->unsubscribed.end(), topic),
              provider->unsubscribed.end())
        << topic;
  }
  EXPECT_FALSE(getIfRegistered<MasterViewmodel>());
}

TEST_F(MonitoringSessionTest, AddedBabiesJoinTheGrid) {
  auto session = start({baby("a")});
  runTask(session->addSubjects({"b"}));
  // Adding has two effects that must stay together: the view-model is registered under the baby's
  // id, and the baby enters the list that decides the layout.
  ASSERT_TRUE(MonitoringSession::subjectViewmodel("b"));
  EXPECT_EQ(session->master()->screenState().value(), ScreenState(SubjectsGridState{{baby("a"), baby("b")}}));
}

}  // namespace
}  // namespace quilo
