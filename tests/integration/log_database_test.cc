/*
 * Exercises the log storage on a real SQLite file in a fresh temporary directory per test, from a
 * single insert up to the generated report text. Calls that return a task go through runTask,
 * which hands back the result or rethrows the failure. Entries sent through DatabaseLoggerService
 * are not awaited, so a test calls helper->drain() before it counts rows. The report tests pass
 * the same helper to the repository and inspect its result. The last test needs no database and
 * checks that a started notifications service stays silent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/database_helper.h"
#include "database/key_value_store.h"
#include "database/sqlite_database.h"
#include "repository/app_log_repository.h"
#include "service/logger/database_logger_service.h"
#include "service/notifications_service.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

using namespace quilo;
namespace fs = std::filesystem;

namespace {

class LogDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = quilo::test::makeTempDir("quilo-logdb").string();
    helper = std::make_shared<DatabaseHelper>((dir / "quilo_lite.db").string());
  }
  void TearDown() override {
    // Let go of the database before its directory is deleted. Services created in a test body are
    // already destroyed here, so their references are gone too.
    helper.reset();
    fs::remove_all(dir);
  }

  // Fills the table with n rows whose timestamps are a permutation of 0..n-1 (not in id order).
  void fill(std::int64_t n) {
    helper->post([n](SqliteDatabase& db) {
      // SQLite refuses a BEGIN inside an open transaction, so one is started and committed here
      // only when none is running. A single transaction also spares a commit per row.
      const bool own = !db.inTransaction();
      if (own) db.exec("BEGIN");
      for (std::int64_t i = 0; i < n; ++i) {
        // 7919 is prime and divides neither 10000 nor 10001, so no timestamp repeats. With n =
        // 10000, row 1 gets 7919 and row 2 gets 15838 % 10000 = 5838. An n that is a multiple of
        // 7919 would produce duplicates.
        DatabaseHelper::insertRow(db, LogEntity{std::nullopt, 1, (i * 7919) % n, 1, "row"});
      }
      if (own) db.exec("COMMIT");
    });
  }
  std::int64_t count() { return test::runTask(helper->getCount()); }
  std::int64_t oldestTimestamp() {
    // An empty table yields INT64_MAX.
    std::int64_t oldest = INT64_MAX;
    for (const auto& row : test::runTask(helper->getAll())) oldest = std::min(oldest, row.timestamp);
    return oldest;
  }

  fs::path dir;
  std::shared_ptr<DatabaseHelper> helper;
};

LogEntity entry(std::int64_t timestamp, std::string message = "new") {
  return LogEntity{std::nullopt, 4, timestamp, 3, std::move(message)};
}

// Hands out data through entries() alone: lookups find nothing and writes report false without
// touching values. The report can therefore get its storage section only from entries(), in the
// order of the vector.
struct FakeStore : KeyValueStore {
  std::vector<std::pair<std::string, nlohmann::json>> values;
  std::vector<std::pair<std::string, nlohmann::json>> entries() const override { return values; }
  std::optional<std::string> getString(const std::string&) const override { return std::nullopt; }
  std::optional<bool> getBool(const std::string&) const override { return std::nullopt; }
  bool containsKey(const std::string&) const override { return false; }
  Task<bool> setString(const std::string&, const std::string&) override { co_return false; }
  Task<bool> setBool(const std::string&, bool) override { co_return false; }
  Task<bool> setStrings(std::vector<std::pair<std::string, std::string>>) override { co_return false; }
  Task<bool> remove(const std::string&) override { co_return false; }
  Task<bool> clear() override { co_return false; }
};

}  // namespace

TEST_F(LogDatabase, NewFileGetsTheTableAndTheFirstEntryGetsIdOne) {
  EXPECT_EQ(test::runTask(helper->insert(entry(5))), 1);
  EXPECT_TRUE(fs::exists(dir / "quilo_lite.db"));
  auto rows = test::runTask(helper->getAll());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (LogEntity{1, 4, 5, 3, "new"}));
}

TEST_F(LogDatabase, OnlyTheUserCanReadTheLog) {
  const auto folder = dir / "quilo_lite";
  auto own = std::make_shared<DatabaseHelper>((folder / "quilo_lite.db").string());
  // The insert makes sure the folder and the database file exist before their permissions are
  // read.
  EXPECT_EQ(test::runTask(own->insert(entry(5))), 1);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  // Walking the folder also covers side files that SQLite may keep next to the database, such as a
  // journal.
  for (const auto& file : fs::directory_iterator(folder)) {
    EXPECT_EQ(file.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << file.path();
  }
}

TEST_F(LogDatabase, MoreThanTheCapTrimsTheOldestByTimestamp) {
  fill(10001);
  auto service = DatabaseLoggerService::create(helper);
  service->log(entry(20000));
  helper->drain();
  // 10001 rows exceed the cap of 10000, so the table is cut to 9000 before the new row is added:
  // 1001 rows go, one comes.
  EXPECT_EQ(count(), 9001);
  EXPECT_EQ(oldestTimestamp(), 1001);  // timestamps 0..1000 are gone
}

TEST_F(LogDatabase, ExactlyTheCapDeletesNothing) {
  fill(10000);
  auto service = DatabaseLoggerService::create(helper);
  service->log(entry(20000));
  helper->drain();
  EXPECT_EQ(count(), 10001);
  service->log(entry(20001));  // now over the cap: back to 9000 + 1
  helper->drain();
  EXPECT_EQ(count(), 9001);
}

TEST_F(LogDatabase, DamagedFileFailsOperationsWithoutCrashing) {
  helper.reset();
  {
    std::ofstream garbage(dir / "quilo_lite.db", std::ios::binary);
    // The pattern starts with bytes 0, 31, 62, which is not an SQLite header. The enclosing block
    // closes the stream, so the bytes are on disk before the file is opened again.
    for (int i = 0; i < 4096; ++i) garbage << static_cast<char>(i * 31);
  }
  helper = std::make_shared<DatabaseHelper>((dir / "quilo_lite.db").string());
  EXPECT_THROW(count(), DatabaseException);
  EXPECT_THROW(test::runTask(helper->insert(entry(1))), DatabaseException);
  auto service = DatabaseLoggerService::create(helper);
  service->log(entry(2));  // dropped, never thrown
  helper->drain();
  auto report = test::runTask(std::make_shared<AppLogReposiotryImpl>(helper, nullptr)->generateAppLogs());
  EXPECT_TRUE(report.isFailure());
}

TEST_F(LogDatabase, UnwritableDirectoryFailsOperations) {
  // /proc belongs to the kernel and takes no new directories, not even from root, so this fails
  // whoever runs the test.
  helper = std::make_shared<DatabaseHelper>("/proc/quilo-no-such-dir/quilo_lite.db");
  EXPECT_THROW(count(), DatabaseException);
}

TEST_F(LogDatabase, ReportSectionsWithSecretsLeftOut) {
  auto store = std::make_shared<FakeStore>();
  store->values = {
      {"hasFinishedOnboarding", true},
      {"accessToken", "secret-access"},
      {"refreshToken", "secret-refresh"},
      {"user", R"({"accessToken":"secret-access"})"},
      {"deviceId", "dev-1"},
      {"fcmToken", "secret-push"},
      {"serverSettings", R"({"mqttServer":{"hostname":"broker","password":"secret-broker"},)"
                         R"("iceServers":[{"urls":"turn:relay","username":"u","credential":"secret-turn"}]})"},
      {"somethingNew", "secret-unknown"}};
  auto repo = std::make_shared<AppLogReposiotryImpl>(helper, store);
  auto empty = test::runTask(repo->generateAppLogs());
  ASSERT_FALSE(empty.isFailure());
  const std::string& text = empty.value();
  EXPECT_EQ(text.rfind("Build config\n------------\nBuild type: PROD\nPlatform: linux\nVersion name: ", 0), 0u);
  EXPECT_NE(
      text.find("\n\nStorage\n------------\nhasFinishedOnboarding: true\naccessToken: \nrefreshToken: \n"
                "user: \ndeviceId: dev-1\nfcmToken: ***\n"
                "serverSettings: {\"iceServers\":[{\"credential\":\"***\",\"urls\":\"turn:relay\",\"username\":\"u\"}],"
                "\"mqttServer\":{\"hostname\":\"broker\",\"password\":\"***\"}}\n"
                "somethingNew: ***\n\n"),
      std::string::npos)
      << text;
  // Each sensitive value above contains the word "secret", so one search covers them all,
  // including those nested in the JSON strings.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_TRUE(text.ends_with("Database log\n------------\n"));

  // The expected times below are in UTC while the report prints local time. tzset makes the C
  // library read the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  test::runTask(helper->insert(entry(1709647353123, "Connected")));
  test::runTask(helper->insert(entry(0, "second")));
  auto full = test::runTask(repo->generateAppLogs());
  EXPECT_TRUE(
      full.value().ends_with("Database log\n------------\n\U0001F6D1 05.03.24 14:02:33.123 MQTT: Connected\n"
                             "\U0001F6D1 01.01.70 00:00:00.000 MQTT: second\n"));
  unsetenv("TZ");
  tzset();
}

TEST(Notifications, StartedServiceNeverEmits) {
  NotificationsService service;
  int heard = 0;
  auto sub = service.fcmMessage().listen([&](const FcmMessage&) { ++heard; });
  service.start();
  EXPECT_TRUE(service.started());
  // The condition never holds, so the loop runs for the full 50 ms and a late message would still
  // be counted.
  test::runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(heard, 0);
}
