// Repositories and use cases against the sandbox backend over verified HTTPS.
#include <gtest/gtest.h>

#include <fstream>

#include "base/service_registry.h"
#include "database/database_helper.h"
#include "model/exceptions.h"
#include "network/api_client.h"
#include "repository/app_log_repository.h"
#include "repository/device_repository.h"
#include "repository/notifications_repository.h"
#include "repository/server_settings_repository.h"
#include "repository/storage_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "support/sandbox.h"
#include "usecase/account_use_cases.h"
#include "usecase/subject_use_cases.h"

using namespace quilo;

namespace {

// Fixture that builds the real repositories and use cases over one HTTPS client and one in-memory
// store. The repositories share both, so what one of them saves the next can read, and tests check
// results in the store, in the global properties and in the sandbox's request log.
class Repositories : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry and the logger are singletons that outlive a test, so what an earlier test left
    // in them has to go before the stack is built.
    ServiceRegistry::instance().resetForTesting();
    Logger::instance().resetForTesting(LoggerConfiguration{}, {});
    build();
  }
  void TearDown() override { ServiceRegistry::instance().resetForTesting(); }

  // Can be called again within a test: the client and everything built on it are replaced while
  // the store stays, which imitates a restart with saved data. An empty address means the sandbox.
  // The repositories are recreated too, because the old ones were given the old client.
  void build(std::string baseUrl = {}) {
    client = getDio("quilo_lite/1.0.0 linux/1",
                    ApiClientSettings{baseUrl.empty() ? sandbox.baseUrl() : baseUrl, "en", sandbox.caFile()}, store,
                    nullptr);
    storage = std::make_shared<StorageRepositoryImpl>(store);
    users = std::make_shared<UserRepositoryImpl>(client, storage, store);
    devices = std::make_shared<DeviceRepositoryImpl>(client, store);
    subjects = std::make_shared<SubjectsRepositoryImpl>(client, store);
    settings = std::make_shared<ServerSettingsRepositoryImpl>(client, store);
    cleanData = std::make_shared<CleanDataUseCase>(storage, devices, subjects, users);
  }

  // The sandbox's log of answered requests.
  std::vector<nlohmann::json> requests() {
    // The log holds one JSON object per line and is read again from the start on each call, so the
    // result covers the whole test so far. A malformed line makes the parser throw.
    std::vector<nlohmann::json> out;
    std::ifstream in(sandbox.requestLogPath());
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  // Matches the method exactly but the path by substring, so a short part may catch longer paths
  // as well. An entry lacking a field counts as having an empty one.
  std::vector<nlohmann::json> requestsTo(const std::string& method, const std::string& pathPart) {
    std::vector<nlohmann::json> out;
    for (auto& r : requests()) {
      if (r.value("method", "") == method && r.value("path", "").find(pathPart) != std::string::npos) out.push_back(r);
    }
    return out;
  }
  // Rethrows a failed registration, so a broken setup ends the test here instead of surfacing
  // later as a confusing mismatch.
  UserResponse signUp(const std::string& email) {
    auto id = test::runTask(devices->getDeviceId());
    auto registered = test::runTask(
        std::make_shared<RegisterUserUseCase>(devices, users, storage)->execute({email, "correct-horse", false}));
    registered.rethrowIfFailure();
    return registered.value();
  }

  // Declared first and therefore destroyed last: the fixture lets go of its repositories and
  // client before the backend they talk to.
  test::SandboxBackend sandbox;
  std::shared_ptr<test::MemoryStore> store = std::make_shared<test::MemoryStore>();
  std::shared_ptr<HttpClient> client;
  std::shared_ptr<StorageRepositoryImpl> storage;
  std::shared_ptr<UserRepositoryImpl> users;
  std::shared_ptr<DeviceRepositoryImpl> devices;
  std::shared_ptr<SubjectsRepositoryImpl> subjects;
  std::shared_ptr<ServerSettingsRepositoryImpl> settings;
  std::shared_ptr<CleanDataUseCase> cleanData;
};

}  // namespace

TEST_F(Repositories, DeviceIdIsRegisteredOnceAndSentWithEveryCall) {
  auto first = test::runTask(devices->getDeviceId());
  auto second = test::runTask(devices->getDeviceId());
  ASSERT_FALSE(first.isFailure());
  EXPECT_EQ(first.value(), second.value());
  // Two lookups but one POST: the second was answered without the backend.
  EXPECT_EQ(requestsTo("POST", "/devices").size(), 1u);
  EXPECT_EQ(store->getString("deviceId"), first.value());
  EXPECT_EQ(getProperty(property::kDeviceId), first.value());
  auto info = devices->getDeviceInfo();
  EXPECT_FALSE(info.name.empty());
  EXPECT_FALSE(info.type.empty());
}

TEST_F(Repositories, LoginStoresTokensAndLaterCallsCarryTheUserId) {
  auto deviceId = test::runTask(devices->getDeviceId()).value();
  auto user = signUp("anna@example.com");
  // Wipes what registration saved, in the store and in memory, so that the values checked below
  // can only come from the login.
  test::runTask(store->clear());
  users->clearCachedUser();
  auto login = test::runTask(users->login(deviceId, "anna@example.com", "correct-horse"));
  ASSERT_FALSE(login.isFailure());
  EXPECT_EQ(store->getString("accessToken"), login.value().token.accessToken);
  EXPECT_EQ(store->getString("refreshToken"), login.value().token.refreshToken);
  // The user is stored as a JSON string, so it is parsed back and compared as a whole.
  EXPECT_EQ(UserResponse::fromJson(*store->getString("user")), login.value());
  EXPECT_EQ(getProperty(property::kUserId), user.appUserUUID);

  test::runTask(users->getUser(true)).rethrowIfFailure();
  auto last = requestsTo("GET", "/users/user").back();
  // Searches the whole dumped entry, so the check does not depend on which field of the log holds
  // the id.
  EXPECT_NE(last.dump().find(user.appUserUUID), std::string::npos);

  auto group = test::runTask(users->getGroupId());
  EXPECT_EQ(group.value(), user.groupUUID);
}

TEST_F(Repositories, FailedSignInStoresNothing) {
  auto deviceId = test::runTask(devices->getDeviceId()).value();
  auto login = test::runTask(users->login(deviceId, "nobody@example.com", "whatever-pass"));
  EXPECT_TRUE(login.isFailure());
  EXPECT_FALSE(store->containsKey("accessToken"));
  EXPECT_FALSE(store->containsKey("user"));
  // With no user stored there is no group to name, so this has to be a failure and not an empty
  // value.
  EXPECT_TRUE(test::runTask(users->getGroupId()).isFailure());
}

TEST_F(Repositories, RegistrationUpgradesAUserMadeByPairing) {
  auto deviceId = test::runTask(devices->getDeviceId()).value();
  // A pairing code made without a group creates an account without e-mail.
  auto paired = test::runTask(
      performRequest(client, DioRequest{{RequestMethod::post, "quilo2-controller/v1/pairing_codes/generate"},
                                        RequestBody(nlohmann::json{{"deviceUUID", deviceId}}.dump()),
                                        {},
                                        {},
                                        withXApiKey()}));
  auto pairingUser = UserResponse::fromMap(paired["user"]);
  EXPECT_FALSE(pairingUser.hasEmail());
  // Puts the pairing account in place as the current user. Registration finds a user without
  // e-mail there and upgrades that account instead of creating a second one.
  test::runTask(storage->putUser(pairingUser)).rethrowIfFailure();

  auto registered = test::runTask(std::make_shared<RegisterUserUseCase>(devices, users, storage)
                                      ->execute({"ben@example.com", "correct-horse", true}));
  ASSERT_FALSE(registered.isFailure());
  EXPECT_TRUE(registered.value().hasEmail());
  EXPECT_EQ(requestsTo("POST", "/users/upgrade_anonymous").size(), 1u);
  EXPECT_TRUE(requestsTo("POST", "/users/register/free").empty());
  auto upgrade = requestsTo("POST", "/users/upgrade_anonymous").front();
  // The upgrade must be sent with a bearer token, unlike the pairing call above, which was sent
  // with the API key options.
  EXPECT_NE(upgrade.dump().find("Bearer"), std::string::npos);
}

TEST_F(Repositories, RegistrationOfATakenAddressGivesThePipelineFailure) {
  signUp("anna@example.com");
  // Signs the first user out, so that the second attempt is a plain registration and not one made
  // on top of a stored account.
  test::runTask(cleanData->execute()).rethrowIfFailure();
  auto again = test::runTask(std::make_shared<RegisterUserUseCase>(devices, users, storage)
                                 ->execute({"anna@example.com", "correct-horse", false}));
  ASSERT_TRUE(again.isFailure());
  try {
    // Throws the stored exception so its details can be read. One that is not a BaseException
    // escapes the handler and fails the test.
    again.rethrowException();
  } catch (const BaseException& e) {
    // Must stop the test when there is no response, since the next line dereferences it.
    ASSERT_TRUE(e.errorResponse());
    EXPECT_EQ(e.errorResponse()->errorCode, 27);
  }
}

TEST_F(Repositories, CleanDataKeepsOnlyThePushToken) {
  signUp("anna@example.com");
  test::runTask(store->setString("fcmToken", "push-1"));
  test::runTask(cleanData->execute()).rethrowIfFailure();
  auto entries = store->entries();
  // Exactly two entries may remain, the push token and the onboarding flag, so a newly stored key
  // that survives cleaning is noticed here.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(store->getString("fcmToken"), "push-1");
  EXPECT_EQ(store->getBool("hasFinishedOnboarding"), true);
  EXPECT_FALSE(store->containsKey("deviceId"));
  test::runTask(devices->getDeviceId()).rethrowIfFailure();
  EXPECT_EQ(requestsTo("POST", "/devices").size(), 2u);  // registered anew
}

TEST_F(Repositories, SettingsFallBackToTheStoredCopyWhenOffline) {
  auto online = test::runTask(settings->getSettings());
  ASSERT_FALSE(online.isFailure());
  // The copy may be written after the call has returned, so the test waits for it before going
  // offline.
  ASSERT_TRUE(test::runUntil([&] { return store->containsKey("serverSettings"); }));
  // Nothing is expected to listen on port 1, so the connection fails at once. The store is kept,
  // and with it the saved settings.
  build("https://127.0.0.1:1/");  // a new run without network
  auto offline = test::runTask(settings->getSettings());
  ASSERT_FALSE(offline.isFailure());
  EXPECT_EQ(offline.value(), online.value());
  // Without the copy there is nothing to fall back to, and the network failure has to show.
  test::runTask(store->remove("serverSettings"));
  EXPECT_TRUE(test::runTask(settings->getSettings()).isFailure());
}

TEST_F(Repositories, BabiesSortedVideosPagedFeedbackSent) {
  // The name under which the account's unnamed subject is expected in the list below.
  setProperty("Baby", property::kDefaultSubject);
  auto user = signUp("anna@example.com");
  // Two names begin with an accented E, one as the single character U+00C9, the other as a plain E
  // followed by the combining accent U+0301. Order goes by code value: B (42 hex), E (45), Z (5A),
  // a (61), and U+00C9 after all of them.
  for (const char* name : {"\u00c9lise", "Zoe", "E\u0301mile", "adam"}) {
    test::runTask(subjects->createSubject(user.groupUUID, SubjectRequest{name, "DEFAULT_2"})).rethrowIfFailure();
  }
  auto list = test::runTask(subjects->getSubjects(user.groupUUID, true));
  ASSERT_FALSE(list.isFailure());
  std::vector<std::string> names;
  for (const auto& s : list.value()) names.push_back(s.name);
  // The new account's unnamed baby is listed as "Baby"; É (precomposed) sorts after ASCII.
  EXPECT_EQ(names, (std::vector<std::string>{"Baby", "E\u0301mile", "Zoe", "adam", "\u00c9lise"}));

  auto videos = test::runTask(subjects->getSubjectVideos(list.value().front().uuid, 0));
  EXPECT_FALSE(videos.isFailure());
  auto paged = requestsTo("GET", "/subject/video/all").back().dump();
  // The log keeps query values as strings, hence the quotes around 0 and 20. Page 0 is the one
  // asked for above, while size and sort order come from the repository.
  for (const char* part : {"subject.uuid", "\"page\":\"0\"", "\"size\":\"20\"", "uploadCompletedAt,desc"}) {
    EXPECT_NE(paged.find(part), std::string::npos) << part << " in " << paged;
  }

  auto db = std::make_shared<DatabaseHelper>(std::string(g_get_user_data_dir()) + "/feedback-test.db");
  auto logs = std::make_shared<AppLogReposiotryImpl>(db, store);
  auto feedback = std::make_shared<FeedbackRepositoryImpl>(client, store);
  auto sent = test::runTask(
      std::make_shared<SendFeedbackUseCase>(logs, feedback)->execute({"It works", "anna@example.com", std::nullopt}));
  ASSERT_FALSE(sent.isFailure());
  // The sandbox keeps its state file beside the request log. Reading it shows what the backend
  // took in, not just that the call succeeded.
  std::ifstream stateFile(std::filesystem::path(sandbox.requestLogPath()).parent_path() / "state.json");
  auto state = nlohmann::json::parse(stateFile);
  auto dump = state.dump();
  EXPECT_NE(dump.find("It works"), std::string::npos);
  // dump() without arguments writes no spaces, so this exact text can be searched for.
  EXPECT_NE(dump.find("\"category\":\"feedback\""), std::string::npos);
}
