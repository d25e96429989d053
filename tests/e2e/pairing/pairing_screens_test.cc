// The pairing screens in a real window against the sandbox backend, a TLS broker and a simulated
// child unit that pairs over the same wire: the station enters the child's code, the child
// enters the station's code, a declined request, and codes the backend refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "app_localizations.h"
#include "base/service_registry.h"
#include "core/mqtt/mqtt_provider_impl.h"
#include "core/mqtt/mqtt_test_support.h"
#include "dialogs/dialog_host.h"
#include "e2e/monitoring/screen_window.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "network/api_client.h"
#include "repository/device_repository.h"
#include "repository/mqtt_settings_sources.h"
#include "repository/notifications_repository.h"
#include "repository/pairing_repository.h"
#include "repository/server_settings_repository.h"
#include "repository/storage_repository.h"
#include "repository/user_repository.h"
#include "screens/home/add_device_dialog.h"
#include "screens/pairing/consumer_screen.h"
#include "screens/pairing/consumer_view_model.h"
#include "screens/pairing/five_digits_field.h"
#include "screens/pairing/pair_options_screen.h"
#include "screens/pairing/producer_screen.h"
#include "screens/pairing/producer_view_model.h"
#include "support/child_process.h"
#include "support/keyboard.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "support/mosquitto.h"
#include "support/sandbox.h"
#include "usecase/login_state.h"
#include "usecase/produce_pairing_code_use_case.h"
#include "widget/qr_code_view.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::LogRecorder;
using test::MosquittoBroker;
using test::runTask;
using test::runUntil;

// Builds a complete station inside the test process, joins it with a child unit running as its own
// process, and plays both directions of pairing through the window. SetUp goes from the backend to
// the station's repositories and then to the window and its routes, since later stages use earlier
// ones. A test moves to a screen with go, starts the child with startChild, and carries the code
// across: childEvent reads the child's code for typeCode, while shownCode or the view model gives
// the station's. Results are read from the router's location, the stored user and the child's
// printed lines.
constexpr const char* kChildName = "Nursery phone";
constexpr const char* kChildApiKey = "sandboxquilo2android-0b7e2c55-4a8e-4f0d-9a61-7c2e9d4b3a10";

class PairingScreens : public ::testing::Test {
 protected:
  // How long a code stays valid, handed to the backend on its command line. Virtual so that a
  // derived fixture can shorten it; SetUp calls it on the finished object, so the override takes
  // effect.
  virtual std::string pairingTtl() const { return "600"; }

  void SetUp() override {
    test::ScreenWindow::prepare();
    // The registry and the login state are shared by the whole process, so what an earlier test
    // left there would otherwise decide how this one starts.
    ServiceRegistry::instance().resetForTesting();
    LoginState::instance().resetForTesting();
    // Installed before the backend and the station exist, so that loggedInClear can search what
    // the station logs from its start.
    logs_ = LogRecorder::install();
    // broker_ is a member and therefore already constructed, so its options can be passed to the
    // backend here.
    sandbox_ = std::make_unique<test::SandboxBackend>(
        test::commandLine({broker_.clientOptions(), {"--pairing-ttl", pairingTtl()}}));
    buildStation();
    ui_ = std::make_unique<test::ScreenWindow>();
    auto host = std::make_unique<Gtk::Box>();
    // The raw pointer stays valid after the move below: the window keeps the box as its screen
    // until ui_ is reset.
    auto* pages = host.get();
    ui_->show(std::move(host));
    routeHost(*pages);
  }

  void TearDown() override {
    // Logs and child output are printed first, because the steps below discard both. Log lines are
    // cut at 400 characters.
    if (HasFailure()) {
      for (const auto& line : logs_->lines("")) std::fprintf(stderr, "  log: %.400s\n", line.c_str());
      if (child_)
        for (const auto& line : child_->lines()) std::fprintf(stderr, "  child: %s\n", line.c_str());
    }
    auto router = RouterConfiguration::getInstance().router();
    runTask(router->go(routes::kAuth));  // closes the screen under test while its window is up
    // Lets work queued by closing the screen finish while the window still exists.
    runUntil([] { return !g_main_context_pending(nullptr); }, 2s);
    // The router outlives the test, so it has to let go of its view before ui_ destroys the
    // widgets that the view uses.
    router->setView(nullptr);
    child_.reset();
    ui_.reset();
    provider_->disconnect();
    LoginState::instance().resetForTesting();
    ServiceRegistry::instance().resetForTesting();
    // Removed last, so that messages from the shutdown steps above are still recorded.
    LogRecorder::uninstall();
  }

  // This station's own store, backend repositories, broker connection and pairing repository.
  void buildStation() {
    // The client gets the sandbox's CA file so that it can verify the backend's certificate. It
    // shares store_ with the repositories below.
    client_ = getDio("quilo_lite/1.0.0 linux/1", ApiClientSettings{sandbox_->baseUrl(), "en", sandbox_->caFile()},
                     store_, nullptr);
    storage_ = std::make_shared<StorageRepositoryImpl>(store_);
    auto users = std::make_shared<UserRepositoryImpl>(client_, storage_, store_);
    devices_ = std::make_shared<DeviceRepositoryImpl>(client_, store_);
    auto serverSettings = std::make_shared<BackendMqttServerSettingsSource>(
        std::make_shared<ServerSettingsRepositoryImpl>(client_, store_));
    // Combines two sources: server settings fetched through the backend client, and the device
    // identity from the device repository.
    auto mqttSettings = std::make_shared<MqttSettingsRepositoryImpl>(
        serverSettings, std::make_shared<BackendDeviceIdentitySource>(devices_));
    auto options = MqttProviderOptions::defaults();
    // The broker's certificate comes from the test's own CA, which the default options do not
    // know; without this file the TLS connection would be refused.
    options.extraCaFile = broker_.caFile();
    provider_ = MqttProviderImpl::create(std::make_shared<ManualNetworkConnectivity>(), options);
    std::shared_ptr<NotificationsRepository> notifications =
        std::make_shared<NotificationsRepositoryImpl>(client_, store_);
    pairing_ = std::make_shared<PairingRepositoryImpl>(
        client_, store_, devices_, users, [notifications] { return notifications; }, mqttSettings, provider_);
    produceCode_ = std::make_shared<ProducePairingCodeUseCase>(storage_, devices_, pairing_);
    registerSingletonSafe<StorageRepository>(storage_);  // the sign-in guard reads the stored user
  }

  // The main router shows its pages in the test window, with the pairing screens on their routes.
  void routeHost(Gtk::Box& pages) {
    // The same router instance serves every test in the process, so its routes are set anew for
    // this fixture's objects.
    auto router = RouterConfiguration::getInstance().router();
    // Captured by value in the route builders, which run long after this function has returned.
    auto page = [](std::unique_ptr<Gtk::Widget> w) { return std::make_unique<WidgetPage>(std::move(w)); };
    router->setRoutes({
        {routes::kAuth, [](const RouteArguments& a) { return placeholderPage(a.path); }},
        {routes::kHome, [](const RouteArguments& a) { return placeholderPage(a.path); }},
        {routes::kPairOptions, [page](const RouteArguments&) { return page(makePairOptionsScreen()); }},
        {routes::kConsumer,
         [this, page](const RouteArguments&) {
           // A new view model is made when the route is built. The member keeps the latest one
           // within reach of the tests and is null until the route has been visited.
           consumerViewModel_ = ConsumerViewModel::create(pairing_);
           return page(makeConsumerScreen(consumerViewModel_));
         }},
        {routes::kProducer,
         [this, page](const RouteArguments&) {
           producerViewModel_ = ProducerViewModel::create(produceCode_, pairing_);
           return page(makeProducerScreen(producerViewModel_, false, RouterConfiguration::getInstance().router()));
         }},
    });
    // Comes after setRoutes, so the routes are in place before the router has somewhere to show
    // pages.
    RouterConfiguration::getInstance().attach(pages);
  }

  // Runs the navigation to its end and then compares locations, so a redirect to another route
  // fails here and not later in a confusing place.
  void go(const char* location) {
    runTask(RouterConfiguration::getInstance().router()->go(location));
    ASSERT_EQ(location_(), location);
  }
  std::string location_() const { return RouterConfiguration::getInstance().router()->currentLocation(); }

  // The simulated child unit on this test's broker and backend.
  void startChild(std::vector<std::string> pairing, const std::string& deviceId = "child-1") {
    // The pairing arguments go last, after the options that all children share. Tests use them to
    // choose whether the child produces or consumes a code and how it answers.
    const auto argv =
        test::commandLine({{QUILO_CHILD_UNIT_SIM},
                           broker_.childOptions(),
                           {"--group", "child-own-group", "--device-id", deviceId, "--name", kChildName, "--width",
                            "320", "--height", "240", "--fps", "5", "--backend", sandbox_->baseUrl(), "--backend-ca",
                            sandbox_->caFile(), "--api-key", kChildApiKey},
                           pairing});
    // Assigning creates the new process before the old one is destroyed. A test that needs the
    // first child gone beforehand resets child_ itself.
    child_ = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(runUntil([&] { return child_->saw("ready"); }, 20s)) << "the child unit did not start";
  }

  // The value of the child's first event line with that name.
  std::string childEvent(const std::string& name) {
    // For the line "pairing-code 12345" and the name "pairing-code" this returns "12345": the name
    // and one space are cut off. Without such a line the result is empty, so callers can poll for
    // it. Later lines with the same name are ignored.
    for (const auto& line : child_->lines())
      if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
    return {};
  }

  // Types into whichever box of the field has the focus, one key at a time.
  void typeCode(const std::string& keys) {
    // The focused box is looked up again before each key, because the field moves the focus on as
    // digits arrive. The lookup goes by accessible name, so the boxes need distinct names.
    for (const char key : keys) {
      auto* focused = ui_->named<Gtk::Entry>(focusedBoxName());
      ASSERT_NE(focused, nullptr) << "no box has the focus";
      test::typeKeys(*focused, std::string(1, key));
    }
  }
  std::string focusedBoxName() {
    std::string name;
    ui_->walk([&](Gtk::Widget& w) {
      // is_focus asks for the focus widget within its window, which does not require the window
      // itself to be active on the display. An empty result means that no entry has the focus.
      if (dynamic_cast<Gtk::Entry*>(&w) && w.is_focus() && w.get_mapped()) name = w.get_accessible()->get_name();
    });
    return name;
  }

  // The code the producer shows: its five digits carry it as their description.
  std::string shownCode() {
    std::string code;
    ui_->walk([&](Gtk::Widget& w) {
      // The length and digit tests keep out other widgets' descriptions. While no code is shown
      // the result is empty, which lets tests poll for a size of 5.
      const std::string text = w.get_accessible()->get_description();
      if (w.get_mapped() && text.size() == 5 && text.find_first_not_of("0123456789") == std::string::npos) code = text;
    });
    return code;
  }

  // Looks for the code as a quoted JSON string and as a pairingCode query value. For 12345, a line
  // with 9123456 does not count, so a longer number that happens to contain the digits raises no
  // false alarm.
  bool loggedInClear(const std::string& code) {
    for (const auto& line : logs_->lines("")) {
      if (line.find("\"" + code + "\"") != std::string::npos || line.find("pairingCode=" + code) != std::string::npos)
        return true;
    }
    return false;
  }

  // Empty while nobody is signed in, which the declined pairing relies on.
  std::optional<UserResponse> storedUser() { return runTask(storage_->getUser()).value(); }

  const AppLocalizations& texts_ = currentLocalizations();
  // Declared before the objects that connect to it. Members are destroyed in reverse order, so the
  // broker goes after them.
  MosquittoBroker broker_;
  std::unique_ptr<test::SandboxBackend> sandbox_;
  std::shared_ptr<LogRecorder> logs_;
  // One store for the client and the repositories, so a user saved by pairing is the one that
  // storedUser reads.
  std::shared_ptr<test::MemoryStore> store_ = std::make_shared<test::MemoryStore>();
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<StorageRepositoryImpl> storage_;
  std::shared_ptr<DeviceRepositoryImpl> devices_;
  std::shared_ptr<MqttProviderImpl> provider_;
  std::shared_ptr<PairingRepositoryImpl> pairing_;
  std::shared_ptr<ProducePairingCodeUseCase> produceCode_;
  std::shared_ptr<ConsumerViewModel> consumerViewModel_;
  std::shared_ptr<ProducerViewModel> producerViewModel_;
  std::unique_ptr<test::ScreenWindow> ui_;
  std::unique_ptr<ChildProcess> child_;
};

TEST_F(PairingScreens, StationEntersTheChildsCodeAndLandsHomeInTheChildsGroup) {
  go(routes::kPairOptions);
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.start_button_enter_code())); }));
  ui_->screenshot("pairing_options");
  ASSERT_NE(ui_->named<Gtk::Button>(std::string(texts_.start_button_create_code())), nullptr);
  ui_->named<Gtk::Button>(std::string(texts_.start_button_enter_code()))->clicked();
  ASSERT_TRUE(runUntil([&] { return location_() == routes::kConsumer; }));

  // With "ask" the child holds its answer until it is sent pairing-accept. That leaves time to
  // check the waiting overlay.
  startChild({"--produce-code", "--pairing-answer", "ask"});
  ASSERT_TRUE(runUntil([&] { return !childEvent("pairing-code").empty(); }, 10s)) << "the child got no code";
  const std::string code = childEvent("pairing-code");
  ASSERT_EQ(code.size(), 5u);
  ASSERT_TRUE(runUntil([&] { return !focusedBoxName().empty(); })) << "the first box takes the focus";
  ui_->screenshot("pairing_consumer");

  typeCode(code);
  ASSERT_TRUE(runUntil([&] { return child_->saw("pairing-request"); }, 10s));
  // The child prints the name it received, which must be the station's own device name.
  EXPECT_EQ(childEvent("pairing-request"), devices_->getDeviceInfo().name);
  EXPECT_TRUE(ui_->showsText(std::string(texts_.activity_pairing())));
  ui_->screenshot("pairing_consumer_confirming");

  child_->send("pairing-accept");
  ASSERT_TRUE(runUntil([&] { return location_() == routes::kHome; }, 10s));
  EXPECT_TRUE(LoginState::instance().loggedIn().value().value_or(false));
  // The station can reach home before the child has printed its line, so the line is awaited
  // before its value is compared below.
  ASSERT_TRUE(runUntil([&] { return child_->saw("paired"); }, 10s));
  auto user = storedUser();
  ASSERT_TRUE(user);
  // The station ends up in the group that the child reports, which shows that the two share one
  // account.
  EXPECT_EQ(user->groupUUID, childEvent("paired"));
  EXPECT_FALSE(loggedInClear(code));
}

TEST_F(PairingScreens, ChildEntersTheStationsCodeAndTheUserAcceptsIt) {
  go(routes::kProducer);
  ASSERT_TRUE(
      runUntil([&] { return producerViewModel_->pairingCode().value().value_or(std::nullopt).has_value(); }, 10s));
  const std::string code = **producerViewModel_->pairingCode().value();
  ASSERT_EQ(code.size(), 5u);
  // Each digit has a label of its own. This finds the digits but does not check their order.
  for (const char digit : code) EXPECT_TRUE(ui_->showsText(std::string(1, digit))) << "digit " << digit;
  ASSERT_NE(ui_->named<QrCodeView>(std::string(texts_.create_code_qr_info_label())), nullptr) << "the QR code is shown";
  EXPECT_FALSE(loggedInClear(code)) << "the code is never logged in the clear";
  ui_->screenshot("pairing_producer");

  startChild({"--consume-code", code});
  const std::string question =
      formatStringWithOneArgument(std::string(texts_.pairing_message()), std::string(kChildName));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(question); }, 10s)) << "no request alert";
  ui_->screenshot("pairing_producer_request");

  auto* accept = ui_->textButton(std::string(texts_.pairing_action_confirm()));
  ASSERT_NE(accept, nullptr);
  accept->clicked();
  ASSERT_TRUE(runUntil([&] { return child_->saw("paired"); }, 10s));
  ASSERT_TRUE(runUntil([&] { return location_() == routes::kHome; }, 10s)) << "signed out: the producer goes home";
  auto user = storedUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(childEvent("paired"), user->groupUUID);

  // Leaving the producer deleted the code: the backend no longer knows it.
  ASSERT_TRUE(runUntil(
      [&] {
        // The log is opened again on each poll, because the backend keeps appending while the test
        // waits. The method and the path must stand on the same line to count.
        std::ifstream log(sandbox_->requestLogPath());
        std::string line;
        while (std::getline(log, line))
          if (line.find("\"DELETE\"") != std::string::npos && line.find("pairing_codes") != std::string::npos)
            return true;
        return false;
      },
      10s));
  // Asked a second time, since the request, the answer and the deletion may have added log lines
  // after the first look.
  EXPECT_FALSE(loggedInClear(code));
}

TEST_F(PairingScreens, SignedInStationAddsADeviceFromTheAddDeviceDialogAndStaysHome) {
  go(routes::kProducer);  // pairing with a first child signs this station in
  ASSERT_TRUE(runUntil([&] { return shownCode().size() == 5; }, 10s));
  startChild({"--consume-code", shownCode()});
  ASSERT_TRUE(runUntil([&] { return ui_->textButton(std::string(texts_.pairing_action_confirm())) != nullptr; }, 10s));
  ui_->textButton(std::string(texts_.pairing_action_confirm()))->clicked();
  ASSERT_TRUE(runUntil([&] { return location_() == routes::kHome; }, 10s));
  // Kept to compare with the second child's group at the end.
  const auto group = storedUser()->groupUUID;

  // The dialog is called without arguments, so its use case and repository are offered through the
  // registry; the routes above pass theirs directly.
  registerSingletonSafe<ProducePairingCodeUseCase>(produceCode_);
  registerSingletonSafe<PairingRepository>(pairing_);
  bool closed = false;
  // The flag is a parameter and not a capture. Captures live in the lambda object, which is gone
  // once this statement ends, while the coroutine goes on until the dialog closes. The variable
  // closed must therefore outlive the dialog.
  spawn([](bool& done) -> Task<void> {
    co_await showAddDeviceDialog();
    done = true;
  }(closed));
  ASSERT_TRUE(runUntil([&] { return shownCode().size() == 5; }, 10s)) << "the dialog shows a code";
  ui_->screenshot("pairing_add_device_dialog");
  // Ends the first child before the second one starts; the assignment in startChild alone would
  // let them overlap.
  child_.reset();
  startChild({"--consume-code", shownCode()}, "child-2");
  ASSERT_TRUE(runUntil([&] { return ui_->textButton(std::string(texts_.pairing_action_confirm())) != nullptr; }, 10s));
  ui_->textButton(std::string(texts_.pairing_action_confirm()))->clicked();
  ASSERT_TRUE(runUntil([&] { return closed; }, 10s)) << "pairing closes the dialog";
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
  EXPECT_EQ(location_(), routes::kHome) << "signed in: no navigation";
  ASSERT_TRUE(runUntil([&] { return child_->saw("paired"); }, 10s));
  EXPECT_EQ(childEvent("paired"), group) << "the second child joins the same account";

  // Opened again and left by its back control: closed, nothing paired.
  closed = false;
  spawn([](bool& done) -> Task<void> {
    co_await showAddDeviceDialog();
    done = true;
  }(closed));
  ASSERT_TRUE(runUntil([&] { return shownCode().size() == 5; }, 10s));
  auto* back = ui_->named<Gtk::Button>(std::string(texts_.general_back()));
  ASSERT_NE(back, nullptr);
  back->clicked();
  ASSERT_TRUE(runUntil([&] { return closed; }, 10s)) << "back closes the dialog";
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
}

TEST_F(PairingScreens, ADeclinedRequestEndsOnTheSignInChoices) {
  // The child declines on its own, without a command from the test.
  startChild({"--produce-code", "--pairing-answer", "decline"});
  ASSERT_TRUE(runUntil([&] { return !childEvent("pairing-code").empty(); }, 10s));
  go(routes::kConsumer);
  ASSERT_TRUE(runUntil([&] { return !focusedBoxName().empty(); }));
  typeCode(childEvent("pairing-code"));

  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.pairing_declined_message())); }, 10s));
  ui_->screenshot("pairing_consumer_declined");
  ui_->textButton(std::string(texts_.confirm_button_title()))->clicked();
  ASSERT_TRUE(runUntil([&] { return location_() == routes::kAuth; }));
  // A declined pairing must leave nothing half done: no role, no running request timer, no stored
  // user and no login.
  EXPECT_FALSE(pairing_->role());
  EXPECT_FALSE(pairing_->requestTimerRunning());
  EXPECT_FALSE(storedUser());
  EXPECT_FALSE(LoginState::instance().loggedIn().value().value_or(false));
}

TEST_F(PairingScreens, AnUnknownCodeShowsTheBackendsErrorAndTheFieldStaysUsable) {
  go(routes::kConsumer);
  ASSERT_TRUE(runUntil([&] { return !focusedBoxName().empty(); }));
  // No child is started in this test and no code is requested, so the backend has issued none that
  // could match.
  typeCode("98765");
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.apiErrorCode_21())); }, 10s));
  EXPECT_FALSE(ui_->showsText(std::string(texts_.activity_pairing()))) << "the overlay is gone";
  ui_->screenshot("pairing_consumer_wrong_code");
  ui_->textButton(std::string(texts_.confirm_button_title()))->clicked();
  // Read without waiting: closing the error must not navigate at all.
  EXPECT_EQ(location_(), routes::kConsumer);
  EXPECT_FALSE(pairing_->role());
}

class PairingScreensShortCodes : public PairingScreens {
 protected:
  // Replaces the 600 of the base fixture, so that a code runs out within the test.
  std::string pairingTtl() const override { return "1"; }
};

TEST_F(PairingScreensShortCodes, AnExpiredCodeSaysSo) {
  startChild({"--produce-code"});
  ASSERT_TRUE(runUntil([&] { return !childEvent("pairing-code").empty(); }, 10s));
  // Counted from when the code was seen, which is after it was issued. Its age is therefore above
  // 1.1 s when the wait ends, past its lifetime of 1.
  const auto expiry = std::chrono::steady_clock::now() + 1100ms;
  go(routes::kConsumer);
  // Waits through the main loop instead of sleeping, so the screen keeps working meanwhile.
  ASSERT_TRUE(runUntil([&] { return std::chrono::steady_clock::now() > expiry; }, 5s));
  ASSERT_TRUE(runUntil([&] { return !focusedBoxName().empty(); }));
  typeCode(childEvent("pairing-code"));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.apiErrorCode_22())); }, 10s));
  // The backend refuses the code itself, so no request reaches the child.
  EXPECT_FALSE(child_->saw("pairing-request"));
}

}  // namespace
}  // namespace quilo
