// The sign-in and account screens in a real window with the real router, repositories and HTTP
// client, against the sandbox backend over verified HTTPS.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app_localizations.h"
#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "e2e/monitoring/screen_window.h"
#include "localization/localizations.h"
#include "navigation/nested_routers.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "network/api_client.h"
#include "repository/device_repository.h"
#include "repository/notifications_repository.h"
#include "repository/storage_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"
#include "screens/app_routes.h"
#include "service/logger/logger.h"
#include "support/google_consent.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "support/sandbox.h"
#include "usecase/account_use_cases.h"
#include "usecase/google_sign_in_desktop.h"
#include "usecase/login_state.h"
#include "widget/controls.h"

namespace quilo::test {

using namespace std::chrono_literals;

// Builds the app's sign-in surroundings for one test: a sandbox backend, an HTTP client that
// accepts its certificate, the repositories and use cases in the service registry, and a window
// whose box the real router fills. Client and repositories share one memory store, so what a
// screen saves through one can be read through another. Tests move with go and waitFor, act with
// type and press, which find controls by accessible name, and read results from the window or the
// repositories. The registry, the login state and the routers are process-wide, so SetUp prepares
// them again for each test.
class SignInFixture : public ::testing::Test {
 protected:
  // `sandboxArgs`: extra options of the sandbox backend (a seed, for example).
  explicit SignInFixture(std::vector<std::string> sandboxArgs = {})
      : sandbox_(withArgs(googleSandboxArgs(googleIssuerSecret_), std::move(sandboxArgs))) {}

  void SetUp() override {
    ScreenWindow::prepare();
    // The resets come before registerServices, which fills the registry; in the other order the
    // new services would be thrown away.
    ServiceRegistry::instance().resetForTesting();
    Logger::instance().resetForTesting(LoggerConfiguration{}, {});
    LoginState::instance().resetForTesting();
    registerServices();
    ui_ = std::make_unique<ScreenWindow>();
    auto host = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    // A plain pointer, because the window takes ownership of the box on the next line; it is valid
    // until ui_ is reset.
    host_ = host.get();
    ui_->show(std::move(host));
    auto& routing = RouterConfiguration::getInstance();
    // The route tables are in place before attach gives the router the box to show pages in.
    routing.router()->setRoutes(routesWithPlainHome());
    SettingsRouterConfiguration::getInstance().router()->setRoutes(settingsRoutes());
    routing.attach(*host_);
  }

  void TearDown() override {
    // The window goes first, so its widgets are destroyed while the services they may use are
    // still registered.
    ui_.reset();
    ServiceRegistry::instance().resetForTesting();
  }

  // Home is a plain page here: its own tests drive it; these end where it begins.
  static std::vector<RouteDefinition> routesWithPlainHome() {
    auto table = appRoutes();
    for (auto& route : table) {
      // Replaces the builder of the home entry alone; the other routes keep their real pages.
      if (route.path == routes::kHome) route.builder = [](const RouteArguments& a) { return placeholderPage(a.path); };
    }
    return table;
  }

  void registerServices() {
    // The sandbox's own CA file is what lets the client verify the backend's certificate. The
    // storage, user and device repositories made next build on this client and store_, so the
    // order matters.
    client_ = getDio("quilo_lite/1.0.0 linux/1", ApiClientSettings{sandbox_.baseUrl(), "en", sandbox_.caFile()}, store_,
                     nullptr);
    storage_ = std::make_shared<StorageRepositoryImpl>(store_);
    users_ = std::make_shared<UserRepositoryImpl>(client_, storage_, store_);
    devices_ = std::make_shared<DeviceRepositoryImpl>(client_, store_);
    auto subjects = std::make_shared<SubjectsRepositoryImpl>(client_, store_);
    registerSingletonSafe<KeyValueStore>(std::shared_ptr<KeyValueStore>(store_));
    registerSingletonSafe<StorageRepository>(std::shared_ptr<StorageRepository>(storage_));
    registerSingletonSafe<UserRepository>(std::shared_ptr<UserRepository>(users_));
    registerSingletonSafe<DeviceRepository>(std::shared_ptr<DeviceRepository>(devices_));
    registerSingletonSafe<SubjectsRepository>(std::shared_ptr<SubjectsRepository>(subjects));
    registerSingletonSafe<NotificationsRepository>(
        std::shared_ptr<NotificationsRepository>(std::make_shared<NotificationsRepositoryImpl>(client_, store_)));
    registerSingletonSafe<CleanDataUseCase>(std::make_shared<CleanDataUseCase>(storage_, devices_, subjects, users_));
    registerSingletonSafe<RegisterUserUseCase>(std::make_shared<RegisterUserUseCase>(devices_, users_, storage_));
  }

  static std::vector<std::string> withArgs(std::vector<std::string> args, std::vector<std::string> more) {
    // The extra options follow the Google ones. Both lists are taken by value, so the caller's are
    // left as they were.
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  const std::shared_ptr<Router>& router() { return RouterConfiguration::getInstance().router(); }
  // Waits for the navigation task itself. After a press the screen navigates by itself and there
  // is no task to wait for, so tests use waitFor, which polls the location.
  void go(const char* route) { runTask(router()->go(route), 10s); }
  bool isAt(const char* route) { return router()->currentLocation() == route; }
  bool waitFor(const char* route) {
    return runUntil([&] { return isAt(route); }, 15s);
  }

  // An account made straight at the backend, signed out again.
  void makeAccount(const std::string& email, const std::string& password) {
    auto id = runTask(devices_->getDeviceId());
    auto made = runTask(users_->registerUser(id.value(), email, password, false));
    ASSERT_FALSE(made.isFailure());
    // The signed-in user is dropped in two places: the stored data here, and the copy users_ may
    // hold on the next line.
    runTask(storage_->clearCache());
    users_->clearCachedUser();
  }

  // Signs in with an account made by pairing: it has no e-mail address.
  void signInWithoutEmail() {
    auto id = runTask(devices_->getDeviceId()).value();
    // Sends the pairing request straight through the client with the API key, bypassing the
    // screens. The "user" part of the answer is then stored as the current user, which is all that
    // signedIn looks at; LoginState is not touched.
    auto paired =
        runTask(performRequest(client_, DioRequest{{RequestMethod::post, "quilo2-controller/v1/pairing_codes/generate"},
                                                   RequestBody(nlohmann::json{{"deviceUUID", id}}.dump()),
                                                   {},
                                                   {},
                                                   withXApiKey()}));
    ASSERT_FALSE(runTask(storage_->putUser(UserResponse::fromMap(paired["user"]))).isFailure());
  }

  // Means that storage holds a user. LoginState is separate, and tests that care about it check it
  // themselves.
  bool signedIn() { return runTask(storage_->getUser()).value().has_value(); }

  // The field whose accessible name is `name`: types `text` as a user would, replacing what is there.
  void type(const std::string& name, const std::string& text) {
    auto* entry = ui_->named<Gtk::Entry>(name);
    ASSERT_NE(entry, nullptr) << "no field " << name;
    entry->grab_focus();
    // The text is set in one go, not key by key, so an earlier text needs no deleting first.
    entry->set_text(text);
  }
  // Presses the shown button with that accessible name.
  void press(const std::string& name) {
    // ASSERT_NE needs a function that returns void, and on failure it leaves this helper, not the
    // calling test.
    auto* button = ui_->named<Gtk::Button>(name);
    ASSERT_NE(button, nullptr) << "no button " << name;
    button->clicked();
  }
  // The error text under the field with that accessible name.
  std::string errorUnder(const std::string& name) {
    auto* entry = ui_->named<Gtk::Entry>(name);
    // The two fallback texts differ from real error texts, so a comparison fails with a readable
    // cause instead of a crash.
    if (!entry) return "no field";
    // The label belongs to the RichTextField around the entry, at no fixed depth, so the parents
    // are climbed until one is found.
    for (auto* parent = entry->get_parent(); parent; parent = parent->get_parent()) {
      if (auto* field = dynamic_cast<RichTextField*>(parent)) return field->errorText();
    }
    return "no error label";
  }
  bool dialogShows(const std::string& text) {
    // Both conditions are needed: the text alone could stand on the page behind, and an open
    // dialog could be another one.
    return runUntil([&] { return DialogHost::instance().openCount() > 0 && ui_->showsText(text); }, 15s);
  }

  const AppLocalizations& texts_ = currentLocalizations();
  // Must stay above sandbox_: members are initialised in the order of declaration, and the
  // constructor passes this secret to the sandbox.
  const std::string googleIssuerSecret_ = GoogleSignInHelperDesktop::generateRandomToken();
  SandboxBackend sandbox_;
  // Made before SetUp runs, because registerServices hands it to the client and to the
  // repositories.
  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<StorageRepositoryImpl> storage_;
  std::shared_ptr<UserRepositoryImpl> users_;
  std::shared_ptr<DeviceRepositoryImpl> devices_;
  std::unique_ptr<ScreenWindow> ui_;
  Gtk::Box* host_ = nullptr;
};

}  // namespace quilo::test
