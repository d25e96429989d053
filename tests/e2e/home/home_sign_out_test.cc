// The home screen of a signed-in account against the sandbox backend: its menu logs out, the
// router lands on the sign-in choices and no token or user is left in the store.
#include <gtest/gtest.h>

#include "e2e/auth/sign_in_fixture.h"
#include "repository/server_settings_repository.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_viewmodel.h"
#include "screens/monitoring/monitoring_fakes.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runUntil;

// Logs a new account in through the fixture's repositories, opens the home screen at its route and
// logs out from its menu, then checks where the router ends and what the store still holds. SetUp
// takes the app's own route table and replaces only the home page's builder, so the sign-in
// choices come from the app's routes. homePage() wires the view-model to the fixture's
// repositories, with a mock for the MQTT settings and a fake discoverer.
class HomeSignOut : public test::SignInFixture {
 protected:
  void SetUp() override {
    SignInFixture::SetUp();
    auto table = appRoutes();
    for (auto& route : table) {
      if (route.path == routes::kHome) route.builder = [this](const RouteArguments&) { return homePage(); };
    }
    router()->setRoutes(std::move(table));
  }

  std::unique_ptr<Page> homePage() {
    using ::testing::_;
    // The string is taken by value because a coroutine copies its parameters into its frame, while
    // a reference could dangle.
    ON_CALL(*mqtt_, getMqttSettings(_)).WillByDefault([](std::string) -> Task<MqttSettings> {
      co_return MqttSettings{};
    });
    HomeViewmodel::Dependencies d;
    d.user = users_;
    d.devices = devices_;
    d.subjects = get<SubjectsRepository>();
    d.serverSettings = std::make_shared<ServerSettingsRepositoryImpl>(client_, store_);
    d.mqttSettings = mqtt_;
    d.discoverer = discoverer_;
    // One CleanDataUseCase serves both logging out and cleaning; the lambdas hold shared pointers,
    // so the use cases live as long as the view-model can call them.
    auto clean = get<CleanDataUseCase>();
    auto logout = std::make_shared<LogoutUseCase>(devices_, users_, clean);
    d.logout = [logout] { return logout->execute(); };
    d.cleanData = [clean] { return clean->execute(); };
    return std::make_unique<WidgetPage>(makeHomeScreen(HomeViewmodel::create(d)));
  }

  std::shared_ptr<::testing::NiceMock<test::MockMqttSettingsRepository>> mqtt_ =
      std::make_shared<::testing::NiceMock<test::MockMqttSettingsRepository>>();
  std::shared_ptr<test::FakeDiscoverer> discoverer_ = std::make_shared<test::FakeDiscoverer>();
};

TEST_F(HomeSignOut, LogoutFromTheMenuEndsOnTheSignInChoicesWithNoTokenLeft) {
  makeAccount("olga@example.com", "correct-horse");
  auto id = runTask(devices_->getDeviceId()).value();
  ASSERT_FALSE(runTask(users_->login(id, "olga@example.com", "correct-horse")).isFailure());
  LoginState::instance().setLoggedIn(true);
  go(routes::kHome);
  ASSERT_TRUE(isAt(routes::kHome));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.parent_unit())); }, 10s));
  // Without this the final check would prove nothing: a token that was never stored is missing
  // too.
  ASSERT_TRUE(store_->containsKey("accessToken"));
  ui_->screenshot("home_signed_in");

  auto* menuButton = ui_->named<Gtk::MenuButton>(std::string(texts_.monitoring_menu_button()));
  ASSERT_NE(menuButton, nullptr);
  Gtk::MenuItem* logout = nullptr;
  // The menu is never popped up; its item is found by accessible name and activated directly.
  for (auto* item : menuButton->get_popup()->get_children())
    if (item->get_accessible()->get_name() == std::string(texts_.logout_button()))
      logout = dynamic_cast<Gtk::MenuItem*>(item);
  ASSERT_NE(logout, nullptr) << "the menu offers to log out";
  logout->activate();
  ASSERT_TRUE(waitFor(routes::kAuth));
  for (const char* key : {"accessToken", "refreshToken", "user"}) EXPECT_FALSE(store_->containsKey(key)) << key;
  // An unknown login state becomes true here, so it fails the test instead of passing as signed
  // out.
  EXPECT_FALSE(LoginState::instance().loggedIn().value().value_or(true));
}

}  // namespace
}  // namespace quilo
