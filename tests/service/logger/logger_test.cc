/*
 * Checks which log entries reach the logger's services, when they arrive and how they read as text
 * and as JSON. Logger calls only queue an entry; the main loop or flush() hands it to the
 * services, so the tests do one of these before looking. The logger is a single shared instance,
 * so LoggerTest installs a recorder in each test and puts the default services back in TearDown.
 * The LogEntity tests at the end need no logger.
 */
#include "service/logger/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/exceptions.h"
#include "quilo/build_config.h"
#include "service/configuration.h"
#include "support/main_loop.h"

using namespace quilo;

namespace {

struct Recorder : LoggerService {
  std::vector<LogEntity> entries;
  void log(const LogEntity& e) override { entries.push_back(e); }
};

class LoggerTest : public ::testing::Test {
 protected:
  // Makes a new recorder each time, so a test that configures twice starts counting from zero
  // again.
  void configure(LoggerConfiguration config) {
    recorder = std::make_shared<Recorder>();
    Logger::instance().resetForTesting(std::move(config), {recorder});
  }
  // The instance outlives the test, so without this later tests would keep this one's filter and
  // recorder.
  void TearDown() override { Logger::instance().resetForTesting(LoggerConfiguration{}, makeDefaultLoggerServices()); }
  // Two of the four entries are mqtt and none has level info; the counts in the filter and level
  // tests depend on this mix.
  void logOneOfEach() {
    Logger::verbose(LogType::mqtt, "v");
    Logger::debug(LogType::http, "d");
    Logger::warning(LogType::flow, "w");
    Logger::error(LogType::mqtt, "e");
  }
  std::shared_ptr<Recorder> recorder;
};

}  // namespace

TEST_F(LoggerTest, ReturnsBeforeWritingAndWritesFromTheLoop) {
  configure({});
  logOneOfEach();
  // Nothing has run the loop yet, so the entries may only be queued at this point.
  EXPECT_TRUE(recorder->entries.empty());
  ASSERT_TRUE(test::runUntil([&] { return recorder->entries.size() == 4; }));
  EXPECT_EQ(recorder->entries[0].level, 0);
  EXPECT_EQ(recorder->entries[0].type, 3);
  EXPECT_EQ(recorder->entries[3].level, 4);
  EXPECT_FALSE(recorder->entries[0].id.has_value());
  // The stamp is compared with a clock read later, hence the wide margin of five seconds.
  EXPECT_NEAR(static_cast<double>(recorder->entries[0].timestamp), static_cast<double>(Logger::nowMs()), 5000.0);
}

TEST_F(LoggerTest, AnEntryIsCutAt8KilobytesOnACharacterBoundary) {
  configure({});
  // The single byte in front makes each two-byte é start at an odd offset, so a plain cut at 8192
  // bytes would split one in half.
  std::string huge = "x";
  while (huge.size() < 20000) huge += "é";
  Logger::debug(LogType::mqtt, huge);
  Logger::debug(LogType::mqtt, std::string(8192, 'a'));
  Logger::instance().flush();
  ASSERT_EQ(recorder->entries.size(), 2u);
  const auto& cut = recorder->entries[0].message;
  // The limit includes the mark that shows the cut.
  EXPECT_LE(cut.size(), 8192u);
  EXPECT_TRUE(cut.ends_with("é…")) << "no half character before the mark";
  EXPECT_EQ(recorder->entries[1].message.size(), 8192u) << "an entry of exactly 8 KB stays whole";
}

TEST_F(LoggerTest, ExcludesFilterDropsOnlyListedTypes) {
  configure({LogLevel::verbose, LoggerFilter::Excludes({LogType::mqtt})});
  logOneOfEach();
  Logger::instance().flush();
  ASSERT_EQ(recorder->entries.size(), 2u);
  EXPECT_EQ(recorder->entries[0].message, "d");
  EXPECT_EQ(recorder->entries[1].message, "w");
}

TEST_F(LoggerTest, MinimumLevelDropsLowerLevels) {
  // An empty exclusion list drops no type, which leaves the level as the only filter.
  configure({LogLevel::warning, LoggerFilter::Excludes({})});
  logOneOfEach();
  Logger::instance().flush();
  ASSERT_EQ(recorder->entries.size(), 2u);
  EXPECT_EQ(recorder->entries[0].message, "w");
  EXPECT_EQ(recorder->entries[1].message, "e");
}

TEST_F(LoggerTest, AReleaseBuildLogsFromInfoAndADebugBuildKeepsDebug) {
  configure(loggerConfigurationFor(true));
  logOneOfEach();
  Logger::instance().flush();
  // Release starts at info, so of the four entries only the warning and the error remain.
  ASSERT_EQ(recorder->entries.size(), 2u) << "verbose and debug entries stay out of a release build's log";
  EXPECT_EQ(recorder->entries[0].message, "w");

  configure(loggerConfigurationFor(false));
  logOneOfEach();
  Logger::instance().flush();
  EXPECT_EQ(recorder->entries.size(), 4u);
  // This build's own setting follows its build type.
  EXPECT_EQ(configuration().loggerConfiguration.level, loggerConfigurationFor(build::kReleaseBuild).level);
}

TEST_F(LoggerTest, FailingServiceDoesNotStopTheOthers) {
  struct Failing : LoggerService {
    void log(const LogEntity&) override { throw std::runtime_error("disk full"); }
  };
  auto after = std::make_shared<Recorder>();
  // The failing service comes first, so an exception that ended the round would keep the entry
  // from the recorder.
  Logger::instance().resetForTesting({}, {std::make_shared<Failing>(), after});
  Logger::error(LogType::error, "still here");
  Logger::instance().flush();
  ASSERT_EQ(after->entries.size(), 1u);
}

TEST(LogEntityText, LabelsTimeFormatAndType) {
  // Times are printed in local time, so the zone is fixed to make the expected text the same on
  // every machine. tzset() makes the C library pick up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  // 5 March 2024 14:02:33.123 UTC
  const std::int64_t ts = 1709647353123;
  struct Case {
    LogLevel level;
    LogType type;
    std::string message;
    std::string expected;
  } cases[] = {
      {LogLevel::debug, LogType::mqtt, "Connected", "\U0001F499 05.03.24 14:02:33.123 MQTT: Connected"},
      {LogLevel::verbose, LogType::flow, "x", "\U0001F49C 05.03.24 14:02:33.123 FLOW: x"},
      {LogLevel::info, LogType::pairing, "x", "\u2139\uFE0F 05.03.24 14:02:33.123 PAIRING: x"},
      {LogLevel::warning, LogType::webrtc, "x", "\u26A0\uFE0F 05.03.24 14:02:33.123 WEBRTC: x"},
      {LogLevel::error, LogType::http, "", "\U0001F6D1 05.03.24 14:02:33.123 HTTP: "},
  };
  for (const auto& c : cases) {
    // Level and type are stored as plain numbers, so the enum values are cast on the way in.
    LogEntity e{std::nullopt, static_cast<std::int64_t>(c.level), ts, static_cast<std::int64_t>(c.type), c.message};
    EXPECT_EQ(e.print(), c.expected);
  }
  // Midnight hours, padded milliseconds, two-digit year.
  EXPECT_EQ(formatLogTime(946684800007), "01.01.00 00:00:00.007");
  EXPECT_EQ(formatLogTime(1700000000000 + 23 * 0), "14.11.23 22:13:20.000");
  // The environment belongs to the whole process, so the fixed zone must not stay behind for later
  // tests.
  unsetenv("TZ");
  tzset();
}

TEST(LogEntityJson, RoundTripAndOrdinals) {
  // Level 3 and type 11 are read back below as warning and pairing. Stored entries hold these
  // numbers, so reordering either enum would change their meaning.
  LogEntity e{7, 3, 1000, 11, "hi"};
  EXPECT_EQ(e.toJson(), R"({"id":7,"level":3,"timestamp":1000,"type":11,"message":"hi"})");
  EXPECT_EQ(LogEntity::fromMap(nlohmann::json::parse(e.toJson())), e);
  LogEntity fresh{std::nullopt, 1, 2, 3, ""};
  // An entry without an id leaves the key out instead of writing null.
  EXPECT_EQ(fresh.toJson(), R"({"level":1,"timestamp":2,"type":3,"message":""})");
  EXPECT_EQ(e.getLevel(), LogLevel::warning);
  EXPECT_EQ(e.getType(), LogType::pairing);
  // A fractional timestamp is refused, not rounded.
  EXPECT_THROW(LogEntity::fromMap(nlohmann::json::parse(R"({"level":1,"timestamp":2.5,"type":3,"message":""})")),
               FormatException);
}
