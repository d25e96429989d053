// The monitoring screen in a real window with fake repositories, against simulated child units on
// this test's broker: the fixture of the screen tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/service_registry.h"
#include "e2e/monitoring/screen_window.h"
#include "e2e/webrtc/media_link_fixture.h"
#include "screens/monitoring/master_screen.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "screens/monitoring/monitoring_session.h"
#include "support/memory_store.h"

namespace quilo::test {

// Notifications as the desktop would have received them.
struct RecordingNotifier : DesktopNotifier {
  void send(const DesktopNotification& notification) override { sent.push_back(notification); }
  // Matches the whole id, which is the name of the kind, a dash and the subject id. Alerts of the
  // same kind for another baby, or of another kind for this one, are not counted.
  std::size_t count(const std::string& subjectId, StationAlertKind kind) const {
    const std::string id = std::string(stationAlertKindName(kind)) + "-" + subjectId;
    std::size_t n = 0;
    for (const auto& s : sent) n += s.id == id ? 1 : 0;
    return n;
  }
  std::vector<DesktopNotification> sent;
};

// A test calls open() to show the session, then childFor() for each unit it needs, and looks at
// the result through ui_. The fakes are members, so a test can change or read them while the
// screen runs.
class MonitoringScreenFixture : public MediaLink {
 protected:
  static constexpr const char* kStation = "z-station";

  void SetUp() override {
    ScreenWindow::prepare();
    MediaLink::SetUp();
    useTestSources();
    // The registry is shared by the whole process. It is emptied before and after each test, so
    // that no view model of an earlier session is found.
    ServiceRegistry::instance().resetForTesting();
    using ::testing::_;
    // These are defaults and not expectations: a test may override them, and calls in any number,
    // or none at all, are accepted.
    ON_CALL(*user_, getGroupId()).WillByDefault([] { return ready<std::string>(kGroup); });
    ON_CALL(*mqtt_, getSubjectMqttSettings(_, _, _))
        .WillByDefault([this](std::string, std::string subject, DeviceRole) { return settingsFor(subject); });
    ON_CALL(*devices_, getDevices(_, _)).WillByDefault([](std::string, bool) {
      return ready(std::vector<DeviceResponse>{});
    });
    ui_ = std::make_unique<ScreenWindow>();
  }

  void TearDown() override {
    // The window goes first, since its screen owns the session and that uses everything below.
    // Then the child units stop, the registry is emptied, and the base fixture ends last.
    ui_.reset();
    children_.clear();
    ServiceRegistry::instance().resetForTesting();
    MediaLink::TearDown();
  }

  // A simulated child unit filming the baby, started and known to discovery.
  ChildProcess& childFor(const std::string& id, const std::string& babyId, std::vector<std::string> extra = {}) {
    auto argv = childArgv(id, babyId, "15");
    argv.insert(argv.end(), extra.begin(), extra.end());
    children_.push_back(std::make_unique<ChildProcess>(argv));
    // The list holds pointers, so this reference stays valid when further units are added, up to
    // TearDown.
    auto& child = *children_.back();
    EXPECT_TRUE(runUntil([&] { return child.saw("ready"); }, 20s)) << "the child unit " << id << " did not start";
    // Entered only after the unit is ready, with the baby in its list, so discovery does not name
    // a unit that is still starting.
    discoverer_->devices.push_back({id, DeviceRole::slave, {babyId}, "Phone " + id, std::nullopt, "1.1.0", true});
    return child;
  }

  // The monitoring screen of a session of these babies.
  void open(std::vector<ApiSubject> babies) {
    MasterViewmodel::Dependencies master{user_, subjects_, discoverer_, nullptr, nullptr};
    auto session = std::make_unique<MonitoringSession>(
        std::move(babies), master,
        [this](const std::string& id) {
          SubjectViewmodel::Dependencies d;
          d.user = user_;
          d.mqttSettings = mqtt_;
          d.discoverer = discoverer_;
          d.devices = devices_;
          d.provider = provider_;
          return SubjectViewmodel::create(id, d);
        },
        alertDependencies());
    // The session passes to the screen here, and the fixture keeps no pointer to it.
    ui_->show(makeMasterScreen(std::move(session)));
  }

  // The session's alerts: recorded notifications, the alarm into a silent output that counts
  // what it is fed, and a network this test switches.
  MonitoringAlerts::Dependencies alertDependencies() {
    MonitoringAlerts::Dependencies d;
    d.notifier = notifier_;
    d.sound = alarmSound_;
    d.network = network_;
    d.settings = alertSettings_;
    d.installShowBabyAction = false;
    return d;
  }

  template <typename T>
  using Mock = ::testing::NiceMock<T>;
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  // fakesink throws the sound away, and sync=true makes it take the buffers at the pace of the
  // clock, so the alarm runs as long as an audible one would.
  std::shared_ptr<GstAlarmSound> alarmSound_ =
      std::make_shared<GstAlarmSound>(GstAlarmSound::Options{.sink = "fakesink sync=true"});
  std::shared_ptr<ManualNetworkConnectivity> network_ = std::make_shared<ManualNetworkConnectivity>();
  std::shared_ptr<test::MemoryStore> store_ = std::make_shared<test::MemoryStore>();
  // Built from store_, which therefore has to be declared above it.
  std::shared_ptr<StationAlertSettings> alertSettings_ = std::make_shared<StationAlertSettings>(store_);
  std::shared_ptr<Mock<MockUserRepository>> user_ = std::make_shared<Mock<MockUserRepository>>();
  std::shared_ptr<Mock<MockMqttSettingsRepository>> mqtt_ = std::make_shared<Mock<MockMqttSettingsRepository>>();
  std::shared_ptr<Mock<MockDeviceRepository>> devices_ = std::make_shared<Mock<MockDeviceRepository>>();
  std::shared_ptr<Mock<MockSubjectsRepository>> subjects_ = std::make_shared<Mock<MockSubjectsRepository>>();
  std::shared_ptr<FakeDiscoverer> discoverer_ = std::make_shared<FakeDiscoverer>();
  std::vector<std::unique_ptr<ChildProcess>> children_;
  std::unique_ptr<ScreenWindow> ui_;

 private:
  // The subject is taken by value because this is a coroutine: the copy lives in its frame, while
  // a reference to the caller's string could dangle by the time the body runs.
  Task<MqttSettings> settingsFor(std::string subject) { co_return babySettings(kStation, subject); }
};

}  // namespace quilo::test
