/*
 * Drives HomeViewmodel against mocked repositories and a fake discoverer, and checks the events
 * and observable values it gives out. The default answers from SetUp read the fixture's babies and
 * group at the time of the call, so a test changes the backend by assigning to those members.
 * Events collect in a vector through the subscription made right after creation. runTask carries
 * one coroutine to its end, and runUntil turns the main loop until a condition holds.
 */
#include "screens/home/home_viewmodel.h"

#include <gtest/gtest.h>

#include "core/mqtt/mqtt_test_support.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "service/notifications_service.h"
#include "support/main_loop.h"
#include "usecase/login_state.h"

namespace quilo {
namespace {

using test::runTask;
using test::runUntil;
using ::testing::_;
using ::testing::NiceMock;

ApiSubject baby(const std::string& id) { return ApiSubject{id, "Baby " + id, "default1"}; }
DeviceResponse device(const std::string& id, const std::string& name) {
  DeviceResponse d;
  d.uuid = id;
  d.name = name;
  return d;
}

class HomeViewmodelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs = test::LogRecorder::install();
    // ON_CALL sets an answer without expecting the call, and NiceMock stays quiet about calls
    // nobody expected, so a test names just the calls it cares about.
    ON_CALL(*user, getGroupId()).WillByDefault([] { return test::ready<std::string>("g1"); });
    ON_CALL(*user, getUser(_)).WillByDefault([](bool) { return test::ready(UserResponse{}); });
    ON_CALL(*server, getSettings()).WillByDefault([] { return test::ready(ServerSettingsResponse{}); });
    // The group id is passed through from the argument, which lets a test see that the user's
    // group reached the discoverer. The device id equals the one from getDeviceId() below, so
    // station is this machine's own entry in the group.
    ON_CALL(*mqtt, getMqttSettings(_)).WillByDefault([](std::string group) -> Task<MqttSettings> {
      MqttSettings s;
      s.groupId = group;
      s.deviceId = "station";
      co_return s;
    });
    ON_CALL(*subjects, getSubjects(_, _)).WillByDefault([this](std::string, bool) { return test::ready(babies); });
    ON_CALL(*devices, getDeviceId()).WillByDefault([] { return test::ready<std::string>("station"); });
    ON_CALL(*devices, getDevices(_, _)).WillByDefault([this](std::string, bool) { return test::ready(group); });
    HomeViewmodel::Dependencies d;
    d.user = user;
    d.subjects = subjects;
    d.devices = devices;
    d.serverSettings = server;
    d.mqttSettings = mqtt;
    d.discoverer = discoverer;
    d.notifications = pushes;
    // Fails by returning a Result that holds the exception, not by throwing.
    d.logout = [this]() -> Task<Result<Unit>> {
      ++logouts;
      co_return Result<Unit>::failure(std::make_exception_ptr(Exception("offline")));
    };
    d.cleanData = [this]() -> Task<Result<Unit>> {
      ++cleans;
      co_return Result<Unit>::success();
    };
    vm = HomeViewmodel::create(d);
    sub = vm->homeEvent().listen([this](const HomeEvent& e) { events.push_back(e); });
  }
  void TearDown() override {
    vm->dispose();
    test::LogRecorder::uninstall();
  }

  std::shared_ptr<test::LogRecorder> logs;
  std::shared_ptr<NiceMock<test::MockUserRepository>> user = std::make_shared<NiceMock<test::MockUserRepository>>();
  std::shared_ptr<NiceMock<test::MockServerSettingsRepository>> server =
      std::make_shared<NiceMock<test::MockServerSettingsRepository>>();
  std::shared_ptr<NiceMock<test::MockMqttSettingsRepository>> mqtt =
      std::make_shared<NiceMock<test::MockMqttSettingsRepository>>();
  std::shared_ptr<NiceMock<test::MockSubjectsRepository>> subjects =
      std::make_shared<NiceMock<test::MockSubjectsRepository>>();
  std::shared_ptr<NiceMock<test::MockDeviceRepository>> devices =
      std::make_shared<NiceMock<test::MockDeviceRepository>>();
  std::shared_ptr<test::FakeDiscoverer> discoverer = std::make_shared<test::FakeDiscoverer>();
  std::shared_ptr<NotificationsService> pushes = std::make_shared<NotificationsService>();
  std::vector<ApiSubject> babies;
  std::vector<DeviceResponse> group;
  std::shared_ptr<HomeViewmodel> vm;
  std::vector<HomeEvent> events;
  Subscription sub;
  int logouts = 0;
  int cleans = 0;
};

TEST_F(HomeViewmodelTest, LoadingFeedsTheDiscovererAndNamesThePairedDevice) {
  struct Case {
    std::vector<DeviceResponse> group;
    std::optional<std::string> name;
  };
  // A name is given when exactly one device besides station is in the group: the first row gives
  // Anna's phone, station alone gives none, and A and B together leave no single choice.
  const Case cases[] = {{{device("station", "This PC"), device("phone", "Anna's phone")}, "Anna's phone"},
                        {{device("station", "This PC")}, std::nullopt},
                        {{device("station", "PC"), device("a", "A"), device("b", "B")}, std::nullopt}};
  for (const auto& c : cases) {
    group = c.group;
    // Each row gets its own view-model, so a name found for one row can't pass for the next one's.
    // The logout, cleanData and notifications dependencies stay empty, as this test only loads.
    auto model = HomeViewmodel::create([&] {
      HomeViewmodel::Dependencies d;
      d.user = user;
      d.subjects = subjects;
      d.devices = devices;
      d.serverSettings = server;
      d.mqttSettings = mqtt;
      d.discoverer = discoverer;
      return d;
    }());
    model->load();
    ASSERT_TRUE(runUntil([&] { return model->pairedDeviceName().hasValue() && discoverer->settings; }));
    EXPECT_EQ(*model->pairedDeviceName().value(), c.name);
    EXPECT_EQ(discoverer->settings->groupId, "g1");
    model->dispose();
  }
}

// The list read at start does not hold a child unit paired later: without asking the backend
// again, the parent-unit card would start monitoring with nobody asked to film.
TEST_F(HomeViewmodelTest, ADevicePairedFromHomeIsFetchedAgainAndNamed) {
  group = {device("station", "This PC")};
  vm->load();
  ASSERT_TRUE(runUntil([&] { return vm->pairedDeviceName().hasValue(); }));
  EXPECT_EQ(*vm->pairedDeviceName().value(), std::nullopt);

  group = {device("station", "This PC"), device("phone", "Nursery phone")};
  // WillOnce also demands exactly one matching call: asking for another group, passing false or
  // fetching twice fails the test.
  EXPECT_CALL(*devices, getDevices("g1", true)).WillOnce([this](std::string, bool) { return test::ready(group); });
  runTask(vm->devicePaired());
  EXPECT_EQ(*vm->pairedDeviceName().value(), std::optional<std::string>("Nursery phone"));
}

TEST_F(HomeViewmodelTest, TheParentUnitCardStartsMonitoringTheWayTheGroupAllows) {
  // The two differ in their subject lists alone: phone films nobody, filming already films baby a.
  const DiscoveryDevice phone{"phone", DeviceRole::slave, {}, "Phone", std::nullopt, "1.1.0", true};
  const DiscoveryDevice filming{"phone", DeviceRole::slave, {"a"}, "Phone", std::nullopt, "1.1.0", true};
  struct Case {
    std::string name;
    std::vector<ApiSubject> babies;
    std::vector<DiscoveryDevice> discovered;
    std::vector<DeviceResponse> group;
    HomeEvent expected;
  };
  // No baby or two babies ask for a selection. With one baby, monitoring starts at once if a
  // device films it already, if nothing is discovered or if the group holds one device. The last
  // row adds station to the group of the row before; that makes it a choice, and the event offers
  // the phone without station.
  const std::vector<Case> cases = {
      {"no baby", {}, {}, {}, home_event::SelectSubjects{}},
      {"two babies", {baby("a"), baby("b")}, {}, {}, home_event::SelectSubjects{}},
      {"filmed already", {baby("a")}, {filming}, {}, home_event::StartMonitoringSingle{baby("a")}},
      {"nothing discovered",
       {baby("a")},
       {},
       {device("station", "PC"), device("phone", "Phone")},
       home_event::StartMonitoringSingle{baby("a")}},
      {"one device", {baby("a")}, {phone}, {device("phone", "Phone")}, home_event::StartMonitoringSingle{baby("a")}},
      {"choose a device",
       {baby("a")},
       {phone},
       {device("station", "PC"), device("phone", "Phone")},
       home_event::SelectDevice{baby("a"), {device("phone", "Phone")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    babies = c.babies;
    discoverer->devices = c.discovered;
    group = c.group;
    // One view-model serves all the rows, so the event of the row before has to go.
    events.clear();
    runTask(vm->startMonitoringAsPu());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], c.expected);
    EXPECT_EQ(vm->loading().value(), false);
  }
}

TEST_F(HomeViewmodelTest, ChosenBabiesAreMonitoredInTheOrderChosen) {
  babies = {baby("a"), baby("b"), baby("c")};
  // The backend lists a, b, c, but the event keeps the asked order c, a. A single id gives the
  // single event and not a multi event with one entry.
  runTask(vm->startMonitoringSubjects({"c", "a"}));
  runTask(vm->startMonitoringSubjects({"b"}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], HomeEvent(home_event::StartMonitoringMulti{{baby("c"), baby("a")}}));
  EXPECT_EQ(events[1], HomeEvent(home_event::StartMonitoringSingle{baby("b")}));
  // The arguments are device then baby, while the fake records baby then device.
  vm->callMonitorOnDevice("phone", "b");
  EXPECT_EQ(discoverer->calledToMonitor, (std::vector<std::pair<std::string, std::string>>{{"b", "phone"}}));
}

TEST_F(HomeViewmodelTest, LogoutEndsSignedOutEvenWhenTheBackendFails) {
  // The fixture's logout step returns a failure. It is logged, and the rest still runs: cleanData
  // once, the Logout event, and the signed-in flag set to false.
  runTask(vm->logout());
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(cleans, 1);
  EXPECT_TRUE(logs->has("Logout failed: "));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<home_event::Logout>(events[0]));
  EXPECT_EQ(LoginState::instance().loggedIn().value(), false);
  // LoginState outlives the fixture, so the false set here mustn't reach later tests.
  LoginState::instance().resetForTesting();
}

}  // namespace
}  // namespace quilo
