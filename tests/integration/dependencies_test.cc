/*
 * Runs the program's wiring twice on an emptied registry and compares the shared pointers from
 * before and after. The registry is shared by the whole process, so it is emptied at both ends to
 * keep other tests apart.
 */
#include "dependencies.h"

#include <gtest/gtest.h>

#include "base/service_registry.h"
#include "network/http_client.h"
#include "repository/user_repository.h"
#include "service/notifications_service.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "usecase/account_use_cases.h"
#include "usecase/google_sign_in_desktop.h"

using namespace quilo;

TEST(Dependencies, SecondInitLeavesFirstRegistrationsInPlace) {
  ServiceRegistry::instance().resetForTesting();
  registerSingletonSafe<KeyValueStore>(std::make_shared<test::MemoryStore>());
  test::runTask(initDependencies());
  // These pointers keep the first objects alive, so a replacement could not land on the same
  // address and pass the comparison by chance.
  auto client = get<HttpClient>();
  auto users = get<UserRepository>();
  auto cleanData = get<CleanDataUseCase>();
  auto google = get<GoogleSignInHelper>();
  EXPECT_NE(std::dynamic_pointer_cast<GoogleSignInHelperDesktop>(google), nullptr);
  EXPECT_NO_THROW(test::runTask(initDependencies()));
  EXPECT_EQ(get<HttpClient>(), client);
  EXPECT_EQ(get<UserRepository>(), users);
  EXPECT_EQ(get<CleanDataUseCase>(), cleanData);
  EXPECT_EQ(get<GoogleSignInHelper>(), google);
  EXPECT_NE(getIfRegistered<NotificationsService>(), nullptr);
  EXPECT_EQ(getProperty(property::kUserId), std::nullopt);
  ServiceRegistry::instance().resetForTesting();
}
