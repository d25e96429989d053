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
#include "e2e/monitoring/screenshot.h"
#include "style/theme.h"
#include "widget/icon_button.h"

namespace quilo {
namespace {

using ::testing::_;
using ::testing::NiceMock;

constexpr const char* kStation = "z-station";

ApiSubject baby(const std::string& id, const std::string& name) { return ApiSubject{id, name, "default2"}; }

// Every widget under `root`, depth first.
void walk(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& visit) {
  visit(root);
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (auto* child : container->get_children()) walk(*child, visit);
  }
}

class MasterScreenTest : public MediaLink {
 protected:
  void SetUp() override {
    static const bool gtkmm = [] {
      Gtk::Main::init_gtkmm_internals();
      applyTheme(Gdk::Screen::get_default());
      return true;
    }();
    (void)gtkmm;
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
    ui_ = std::make_unique<Ui>();  // after gtkmm is ready
    ui_->window.set_default_size(1280, 720);
    ui_->window.get_style_context()->add_class("quilo");
    ui_->root.add(ui_->content);
    ui_->window.add(ui_->root);
    DialogHost::instance().attach(ui_->root);
  }

  void TearDown() override {
    if (HasFailure()) screenshot("failure");
    if (screen_ && ui_) ui_->content.remove(*screen_);
    screen_.reset();
    ui_.reset();
    for (auto& child : children_) child.reset();
    ServiceRegistry::instance().resetForTesting();
    MediaLink::TearDown();
  }

  Task<MqttSettings> settingsFor(std::string group, std::string subject, DeviceRole role) {
    MqttSettings s;
    s.serverSettings = std::make_shared<const MqttServerSettings>(MqttServerSettings{
        MqttBrokerServer{"127.0.0.1", broker_.port(), MosquittoBroker::kUser, std::string(MosquittoBroker::kPassword)},
        "local broker"});
    s.deviceId = kStation;
    s.groupId = group;
    s.subjectId = subject;
    s.role = role;
    co_return s;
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
    screen_ = makeMasterScreen(std::move(session));
    ui_->content.pack_start(*screen_, Gtk::PACK_EXPAND_WIDGET);
    ui_->window.show_all();
  }

  IconButton* button(const std::string& name) {
    IconButton* found = nullptr;
    walk(ui_->root, [&](Gtk::Widget& w) {
      auto* b = dynamic_cast<IconButton*>(&w);
      if (!found && b && b->is_visible() && b->get_accessible()->get_name() == name) found = b;
    });
    return found;
  }
  bool showsText(const std::string& text) {
    bool found = false;
    walk(ui_->root, [&](Gtk::Widget& w) {
      auto* label = dynamic_cast<Gtk::Label*>(&w);
      if (label && label->is_visible() && label->get_text() == text) found = true;
    });
    return found;
  }
  std::shared_ptr<SubjectViewmodel> vm(const std::string& id) { return MonitoringSession::subjectViewmodel(id); }

  void screenshot(const std::string& name) { test::screenshot(ui_->window, "monitoring-" + name); }

  std::shared_ptr<NiceMock<test::MockUserRepository>> user_ = std::make_shared<NiceMock<test::MockUserRepository>>();
  std::shared_ptr<NiceMock<test::MockMqttSettingsRepository>> mqtt_ =
      std::make_shared<NiceMock<test::MockMqttSettingsRepository>>();
  std::shared_ptr<NiceMock<test::MockDeviceRepository>> devices_ =
      std::make_shared<NiceMock<test::MockDeviceRepository>>();
  std::shared_ptr<NiceMock<test::MockSubjectsRepository>> subjects_ =
      std::make_shared<NiceMock<test::MockSubjectsRepository>>();
  std::shared_ptr<test::FakeDiscoverer> discoverer_ = std::make_shared<test::FakeDiscoverer>();
  std::vector<std::unique_ptr<ChildProcess>> children_;
  struct Ui {
    Gtk::Window window;
    Gtk::Overlay root;
    Gtk::Box content{Gtk::ORIENTATION_VERTICAL, 0};
  };
  std::unique_ptr<Ui> ui_;
  std::unique_ptr<Gtk::Widget> screen_;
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
  Gtk::Button* yes = nullptr;
  walk(ui_->root, [&](Gtk::Widget& w) {
    auto* b = dynamic_cast<Gtk::Button*>(&w);
    if (b && b->get_label() == "Yes") yes = b;
  });
  ASSERT_NE(yes, nullptr);
  yes->clicked();
  EXPECT_TRUE(runUntil([&] { return !vm("baby-1") && !getIfRegistered<MasterViewmodel>(); }, 5s));
}

}  // namespace
}  // namespace quilo
