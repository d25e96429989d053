// The monitoring screen in a real window, against simulated child units on a real broker: what
// a parent sees and clicks. Leaves screenshots of its steps in screenshots/ of the test directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/service_registry.h"
#include "dialogs/dialog_host.h"
#include "e2e/webrtc/media_link_fixture.h"
#include "screens/monitoring/master_screen.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "screens/monitoring/monitoring_session.h"
#include "e2e/monitoring/screen_window.h"
#include "style/theme.h"
#include "widget/icon_button.h"

namespace quilo {
namespace {

using ::testing::_;
using ::testing::NiceMock;

constexpr const char* kStation = "z-station";

ApiSubject baby(const std::string& id, const std::string& name) { return ApiSubject{id, name, "default2"}; }

class MasterScreenTest : public MediaLink {
 protected:
  void SetUp() override {
    test::ScreenWindow::prepare();
    MediaLink::SetUp();
    useTestSources();
    ServiceRegistry::instance().resetForTesting();
    ON_CALL(*user_, getGroupId()).WillByDefault([] { return test::ready<std::string>(kGroup); });
    ON_CALL(*mqtt_, getSubjectMqttSettings(_, _, _))
        .WillByDefault([this](std::string group, std::string subject, DeviceRole role) {
          return settingsFor(group, subject, role);
        });
    ON_CALL(*devices_, getDevices(_, _)).WillByDefault([](std::string, bool) {
      return test::ready(std::vector<DeviceResponse>{});
    });
    ui_ = std::make_unique<test::ScreenWindow>();
  }

  void TearDown() override {
    if (HasFailure()) screenshot("failure");
    ui_.reset();
    for (auto& child : children_) child.reset();
    ServiceRegistry::instance().resetForTesting();
    MediaLink::TearDown();
  }

  Task<MqttSettings> settingsFor(std::string group, std::string subject, DeviceRole role) {
    co_return babySettings(kStation, subject);
  }

  void childFor(const std::string& id, const std::string& babyId) {
    std::vector<std::string> argv = {QUILO_CHILD_UNIT_SIM, "--broker-host", "127.0.0.1",
                                     "--broker-port", std::to_string(broker_.port()),
                                     "--broker-user", MosquittoBroker::kUser,
                                     "--broker-password", MosquittoBroker::kPassword,
                                     "--ca-file", broker_.caFile(), "--group", kGroup, "--device-id", id,
                                     "--baby", babyId, "--width", "640", "--height", "360", "--fps", "15"};
    children_.push_back(std::make_unique<ChildProcess>(argv));
    ASSERT_TRUE(runUntil([&] { return children_.back()->saw("ready"); }, 20s));
    discoverer_->devices.push_back({id, DeviceRole::slave, {babyId}, "Phone " + id, std::nullopt, "1.1.0", true});
  }

  void open(std::vector<ApiSubject> babies) {
    MasterViewmodel::Dependencies master{user_, subjects_, discoverer_, nullptr, nullptr};
    auto session = std::make_unique<MonitoringSession>(std::move(babies), master, [this](const std::string& id) {
      SubjectViewmodel::Dependencies d;
      d.user = user_;
      d.mqttSettings = mqtt_;
      d.discoverer = discoverer_;
      d.devices = devices_;
      d.provider = provider_;
      return SubjectViewmodel::create(id, d);
    });
    ui_->show(makeMasterScreen(std::move(session)));
  }

  IconButton* button(const std::string& name) { return ui_->button(name); }
  bool showsText(const std::string& text) { return ui_->showsText(text); }
  std::shared_ptr<SubjectViewmodel> vm(const std::string& id) { return MonitoringSession::subjectViewmodel(id); }

  void screenshot(const std::string& name) { ui_->screenshot("monitoring-" + name); }

  std::shared_ptr<NiceMock<test::MockUserRepository>> user_ = std::make_shared<NiceMock<test::MockUserRepository>>();
  std::shared_ptr<NiceMock<test::MockMqttSettingsRepository>> mqtt_ =
      std::make_shared<NiceMock<test::MockMqttSettingsRepository>>();
  std::shared_ptr<NiceMock<test::MockDeviceRepository>> devices_ =
      std::make_shared<NiceMock<test::MockDeviceRepository>>();
  std::shared_ptr<NiceMock<test::MockSubjectsRepository>> subjects_ =
      std::make_shared<NiceMock<test::MockSubjectsRepository>>();
  std::shared_ptr<test::FakeDiscoverer> discoverer_ = std::make_shared<test::FakeDiscoverer>();
  std::vector<std::unique_ptr<ChildProcess>> children_;
  std::unique_ptr<test::ScreenWindow> ui_;
};

TEST_F(MasterScreenTest, OneBabyFullScreenShowsItsLiveVideoOnceTheLinkIsUp) {
  open({baby("baby-1", "Mia")});
  childFor("m-child", "baby-1");  // after the screen subscribed: its first reports are seen
  ASSERT_TRUE(runUntil([&] { return showsText("Awake"); }, 30s));
  screenshot("single-connected");
  auto* video = button("Video");
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->isActive());
  video->clicked();
  const auto& renderer = vm("baby-1")->masterSubject()->remoteRenderer();
  EXPECT_TRUE(runUntil([&] { return renderer->framesReceived() > 10; }, 20s));
  EXPECT_TRUE(button("Battery: 87 %") == nullptr);  // an image, not a button
  screenshot("single-video");
}

TEST_F(MasterScreenTest, ButtonsIgnoreClicksWhileTheLinkIsNotUp) {
  open({baby("baby-1", "Mia")});  // no child unit: the link never comes
  ASSERT_TRUE(runUntil([&] { return showsText("Connecting"); }, 10s));
  auto* video = button("Video");
  ASSERT_NE(video, nullptr);
  EXPECT_FALSE(video->isActive());
  video->clicked();
  EXPECT_EQ(vm("baby-1")->isVideoOn().value(), false);
}

TEST_F(MasterScreenTest, TwoBabiesShowAGridAndEitherOpensFullScreen) {
  open({baby("baby-1", "Mia"), baby("baby-2", "Leo")});
  childFor("m-child", "baby-1");
  childFor("n-child", "baby-2");
  ASSERT_TRUE(runUntil([&] { return showsText("Monitor") && showsText("Mia") && showsText("Leo"); }, 10s));
  ASSERT_TRUE(runUntil([&] {
    return vm("baby-1")->subjectUiState().value()->connectionStatus == ConnectionStatus::connected &&
           vm("baby-2")->subjectUiState().value()->connectionStatus == ConnectionStatus::connected;
  }, 40s));
  screenshot("grid");

  getIfRegistered<MasterViewmodel>()->selectSubjectWithId("baby-2");
  ASSERT_TRUE(runUntil([&] { return !showsText("Monitor") && showsText("Leo"); }, 5s));
  screenshot("grid-one-opened");
  button("Back")->clicked();  // back to the grid, no question asked
  EXPECT_TRUE(runUntil([&] { return showsText("Monitor"); }, 5s));
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
}

TEST_F(MasterScreenTest, StoppingTheOnlyBabyAsksFirstAndADismissedQuestionStopsNothing) {
  open({baby("baby-1", "Mia")});
  auto* stop = button("Stop monitoring");
  ASSERT_NE(stop, nullptr);
  stop->clicked();
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 1; }, 5s));
  screenshot("stop-question");
  DialogHost::instance().closeTop();  // as a click outside does
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 0; }, 5s));
  EXPECT_TRUE(vm("baby-1"));

  button("Stop monitoring")->clicked();
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 1; }, 5s));
  Gtk::Button* yes = ui_->textButton("Yes");
  ASSERT_NE(yes, nullptr);
  yes->clicked();
  EXPECT_TRUE(runUntil([&] { return !vm("baby-1") && !getIfRegistered<MasterViewmodel>(); }, 5s));
}

}  // namespace
}  // namespace quilo
