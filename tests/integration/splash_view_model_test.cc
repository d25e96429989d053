// The start decision against the sandbox backend.
#include <gtest/gtest.h>

#include "base/service_registry.h"
#include "network/api_client.h"
#include "repository/device_repository.h"
#include "repository/server_settings_repository.h"
#include "repository/storage_repository.h"
#include "repository/user_repository.h"
#include "screens/applogs/app_logs_viewmodel.h"
#include "screens/splash/splash_view_model.h"
#include "service/logger/logger.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "support/sandbox.h"
#include "usecase/login_state.h"

using namespace quilo;

namespace {
// Runs the start decision with the real client and repositories over an in-memory store. Members
// are built before SetUp and destroyed after TearDown in reverse order, so `users` and `store` go
// before the sandbox.
class Splash : public ::testing::Test {
 protected:
  // These singletons outlive a single test, so a login left by an earlier one could change the
  // decision.
  void SetUp() override {
    ServiceRegistry::instance().resetForTesting();
    LoginState::instance().resetForTesting();
    Logger::instance().resetForTesting(LoggerConfiguration{}, {});
  }
  void TearDown() override {
    LoginState::instance().resetForTesting();
    ServiceRegistry::instance().resetForTesting();
  }
  // The client and the repositories share the one `store`, so what a test writes there is what the
  // next decision reads. `users` is kept so that a test can change the profile behind the view
  // model.
  std::shared_ptr<SplashViewModel> viewModel(const std::string& baseUrl) {
    auto client = getDio("ua", ApiClientSettings{baseUrl, "en", sandbox.caFile()}, store, nullptr);
    auto storage = std::make_shared<StorageRepositoryImpl>(store);
    users = std::make_shared<UserRepositoryImpl>(client, storage, store);
    return std::make_shared<SplashViewModel>(std::make_shared<ServerSettingsRepositoryImpl>(client, store),
                                             std::make_shared<DeviceRepositoryImpl>(client, store), storage, users);
  }
  // Subscribes before loading, because the path may be emitted while the task runs. Returns
  // nullopt when no path came; the last one wins if there were several.
  std::optional<std::string> decide(std::shared_ptr<SplashViewModel> vm) {
    std::optional<std::string> where;
    auto sub = vm->startDecision().listen([&](const std::string& path) { where = path; });
    test::runTask(vm->loadSettings());
    return where;
  }

  test::SandboxBackend sandbox;
  std::shared_ptr<test::MemoryStore> store = std::make_shared<test::MemoryStore>();
  std::shared_ptr<UserRepositoryImpl> users;
};
}  // namespace

TEST_F(Splash, FreshProfileThenOnboardedThenSignedIn) {
  auto vm = viewModel(sandbox.baseUrl());
  EXPECT_EQ(decide(vm), "/onboarding");

  test::runTask(users->setHasFinishedOnboarding());
  EXPECT_EQ(decide(vm), "/auth");
  EXPECT_NE(LoginState::instance().loggedIn().value(), std::optional<bool>(true));

  // Signs in by writing the stored user directly, without a login call. The same view model must
  // pick it up on its next run.
  test::runTask(store->setString(
      "user",
      R"({"email":"a@b.c","groupUUID":"g","token":{"accessToken":"a","refreshToken":"r","tokenType":"bearer"},"appUserUUID":"u","newsletterAllowed":false,"verifiedEmail":true})"));
  EXPECT_EQ(decide(vm), "/home");
  EXPECT_EQ(LoginState::instance().loggedIn().value(), std::optional<bool>(true));
}

// Port 1 on loopback stands for an unreachable backend, and the empty store has no earlier
// settings to fall back on.
TEST_F(Splash, OfflineFirstStartReportsTheFailureAndDecidesNothing) {
  auto vm = viewModel("https://127.0.0.1:1/");
  std::exception_ptr seen;
  auto sub = vm->error().listen([&](const std::exception_ptr& e) { seen = e; });
  EXPECT_EQ(decide(vm), std::nullopt);
  EXPECT_TRUE(seen);
}
