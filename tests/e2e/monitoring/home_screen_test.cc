// The home screen in a real window with fake repositories: the parent-unit card opens the babies
// picker when the group has several babies. Leaves screenshots in screenshots/.
#include <gtest/gtest.h>
#include "usecase/state_use_cases.h"

#include <filesystem>
#include <functional>

#include "base/service_registry.h"
#include "dialogs/dialog_host.h"
#include "e2e/monitoring/screen_window.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "repository/storage_repository.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_viewmodel.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "service/notifications_service.h"
#include "style/theme.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "widget/icon_button.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;
using test::runUntil;
using ::testing::_;
using ::testing::NiceMock;

// Runs the home screen in a real window against mocks, from its first load to the choice of the
// unit that films. SetUp gives the user, server, subjects and device mocks their default answers,
// and a test overrides these before it calls open(). The view-model receives its repositories
// directly, while the babies picker finds them in ServiceRegistry, so SetUp registers the same
// mock objects there. The registry is shared by the whole process and is reset before and after
// each test.
class HomeScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ScreenWindow::prepare();
    ServiceRegistry::instance().resetForTesting();
    ON_CALL(*user_, getGroupId()).WillByDefault([] { return test::ready<std::string>("g1"); });
    ON_CALL(*user_, getUser(_)).WillByDefault([](bool) { return test::ready(UserResponse{}); });
    // Loading the server settings fails by default, which is what the first test wants; the others
    // replace this answer.
    ON_CALL(*server_, getSettings()).WillByDefault([] { return test::failed<ServerSettingsResponse>("offline"); });
    ON_CALL(*subjects_, getSubjects(_, _)).WillByDefault([](std::string, bool) {
      return test::ready(std::vector<ApiSubject>{{"a", "Mia", "default2"}, {"b", "Leo", "default3"}});
    });
    ON_CALL(*devices_, getDeviceId()).WillByDefault([] { return test::ready<std::string>("station"); });
    // The first device has the id that getDeviceId returns, so it is this computer, and "Nursery
    // phone" is the other end of the pair.
    ON_CALL(*devices_, getDevices(_, _)).WillByDefault([](std::string, bool) {
      DeviceResponse pc, phone;
      pc.uuid = "station";
      pc.name = "This PC";
      phone.uuid = "phone";
      phone.name = "Nursery phone";
      return test::ready(std::vector<DeviceResponse>{pc, phone});
    });
    // The picker reads the babies through the registry.
    registerSingletonSafe<UserRepository>(user_);
    registerSingletonSafe<SubjectsRepository>(subjects_);
    registerSingletonSafe<GetSubjectsWithStateUseCase>(std::make_shared<GetSubjectsWithStateUseCase>(
        user_, subjects_, std::make_shared<DeviceDiscoveryRepositoryImpl>(discoverer_)));
    ui_ = std::make_unique<test::ScreenWindow>();
  }
  // The window goes before the registry is emptied, so that its widgets do not outlive the
  // services they may look up.
  void TearDown() override {
    if (HasFailure()) ui_->screenshot("home-failure");
    ui_.reset();
    ServiceRegistry::instance().resetForTesting();
  }

  // Creates a new view-model on each call, so answers and discovered devices must be set before
  // it.
  void open() {
    HomeViewmodel::Dependencies d;
    d.user = user_;
    d.subjects = subjects_;
    d.devices = devices_;
    d.serverSettings = server_;
    d.mqttSettings = mqtt_;
    d.discoverer = discoverer_;
    ui_->show(makeHomeScreen(HomeViewmodel::create(d)));
  }
  bool showsText(const std::string& text) { return ui_->showsText(text); }
  void screenshot(const std::string& name) { ui_->screenshot("home-" + name); }

  std::shared_ptr<NiceMock<test::MockUserRepository>> user_ = std::make_shared<NiceMock<test::MockUserRepository>>();
  std::shared_ptr<NiceMock<test::MockServerSettingsRepository>> server_ =
      std::make_shared<NiceMock<test::MockServerSettingsRepository>>();
  std::shared_ptr<NiceMock<test::MockMqttSettingsRepository>> mqtt_ =
      std::make_shared<NiceMock<test::MockMqttSettingsRepository>>();
  std::shared_ptr<NiceMock<test::MockSubjectsRepository>> subjects_ =
      std::make_shared<NiceMock<test::MockSubjectsRepository>>();
  std::shared_ptr<NiceMock<test::MockDeviceRepository>> devices_ =
      std::make_shared<NiceMock<test::MockDeviceRepository>>();
  std::shared_ptr<test::FakeDiscoverer> discoverer_ = std::make_shared<test::FakeDiscoverer>();
  std::unique_ptr<test::ScreenWindow> ui_;
};

TEST_F(HomeScreenTest, ThePairedPhoneIsNamedAndASettingsFailureIsShown) {
  open();
  EXPECT_TRUE(runUntil([&] { return showsText("The device is paired with Nursery phone"); }, 5s));
  // The server settings could not be loaded: the error dialog says so.
  EXPECT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 1; }, 5s));
  screenshot("error");

  // The dialog is modal for the keyboard and for screen readers too: the page behind is disabled
  // and Tab never leaves the dialog.
  auto* addDevice = ui_->named<Gtk::Button>("Add new device");
  ASSERT_NE(addDevice, nullptr);
  // is_sensitive() takes the parents into account, so it turns false when the page around the
  // button is disabled, even if the button's own setting is untouched.
  EXPECT_FALSE(addDevice->is_sensitive());
  auto* window = dynamic_cast<Gtk::Window*>(addDevice->get_toplevel());
  for (int step = 0; step < 6; ++step) {
    // Moves the focus as the Tab key would, without needing a key event.
    window->child_focus(Gtk::DIR_TAB_FORWARD);
    auto* focus = window->get_focus();
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(focus->is_ancestor(*addDevice->get_parent())) << "Tab reached the page behind the dialog";
  }
  DialogHost::instance().closeTop();
  // Read straight after closeTop(), so closing the dialog has to enable the page again at once,
  // not in a later turn of the main loop.
  EXPECT_TRUE(addDevice->is_sensitive());
}

TEST_F(HomeScreenTest, TheParentUnitWithTwoBabiesOpensThePicker) {
  // With the default failure an error dialog would open and disable the page, and the parent-unit
  // card could not be used.
  ON_CALL(*server_, getSettings()).WillByDefault([] { return test::ready(ServerSettingsResponse{}); });
  ON_CALL(*mqtt_, getMqttSettings(_)).WillByDefault([](std::string) -> Task<MqttSettings> {
    co_return MqttSettings{};
  });
  open();
  ASSERT_TRUE(runUntil([&] { return showsText("Parent unit"); }, 5s));
  screenshot("roles");
  EXPECT_NE(ui_->named<Gtk::Button>("Add new device"), nullptr) << "the body offers to add a device";
  IconButton* parent = ui_->button("Parent unit");
  ASSERT_NE(parent, nullptr);
  parent->clicked();
  ASSERT_TRUE(runUntil([&] { return showsText("Children profiles") && showsText("Mia") && showsText("Leo"); }, 5s));
  screenshot("picker");
}

TEST_F(HomeScreenTest, OneBabyAndAChildUnitToChooseAsksWhichAndMonitorsWithIt) {
  ON_CALL(*server_, getSettings()).WillByDefault([] { return test::ready(ServerSettingsResponse{}); });
  ON_CALL(*mqtt_, getMqttSettings(_)).WillByDefault([](std::string) -> Task<MqttSettings> {
    co_return MqttSettings{};
  });
  // With a single baby there is nothing to pick, so the only question left is which unit films it.
  ON_CALL(*subjects_, getSubjects(_, _)).WillByDefault([](std::string, bool) {
    return test::ready(std::vector<ApiSubject>{{"a", "Mia", "default2"}});
  });
  // The unit offered comes from discovery, and its id "phone" is the one expected in the call at
  // the end.
  discoverer_->devices = {{"phone", DeviceRole::slave, {}, "Nursery phone", std::nullopt, "1.1.0", true}};
  // A stored user: the main router's sign-in guard lets "/master" through.
  auto storage = std::make_shared<StorageRepositoryImpl>(std::make_shared<test::MemoryStore>());
  ASSERT_FALSE(test::runTask(storage->putUser(UserResponse{})).isFailure());
  registerSingletonSafe<StorageRepository>(std::shared_ptr<StorageRepository>(storage));
  auto router = RouterConfiguration::getInstance().router();
  // Plain placeholders are enough, because this test checks the router's location and not the
  // pages.
  router->setRoutes({{routes::kHome, [](const RouteArguments& a) { return placeholderPage(a.path); }},
                     {routes::kMaster, [](const RouteArguments& a) { return placeholderPage(a.path); }}});
  // Starts the router at home, so that the later push to "/master" has a page to pop back to.
  test::runTask(router->go(routes::kHome));
  open();
  ASSERT_TRUE(runUntil([&] { return showsText("Parent unit"); }, 5s));
  ui_->button("Parent unit")->clicked();
  ASSERT_TRUE(runUntil([&] { return ui_->textButton("Nursery phone") != nullptr; }, 5s))
      << "the unit is offered; dialogs " << DialogHost::instance().openCount() << " at " << router->currentLocation();
  // "This PC" is in the device list from SetUp, so its absence shows that the list is not offered
  // as it stands.
  EXPECT_EQ(ui_->textButton("This PC"), nullptr) << "this station never films";
  screenshot("select-device");
  ui_->textButton("Nursery phone")->clicked();
  ASSERT_TRUE(runUntil([&] { return router->currentLocation() == routes::kMaster; }, 5s));
  // Exactly one unit may be called, with the baby's id first and the unit's id second.
  ASSERT_EQ(discoverer_->calledToMonitor.size(), 1u);
  EXPECT_EQ(discoverer_->calledToMonitor[0], (std::pair<std::string, std::string>{"a", "phone"}));
  router->pop();  // ends the push the home screen waits on, which holds its view-model
  // Lets what the pop has woken run to its end before TearDown removes the window and the
  // registry; it stops when the main loop has nothing pending, or after 2 s.
  runUntil([] { return !g_main_context_pending(nullptr); }, 2s);
}

}  // namespace
}  // namespace quilo
