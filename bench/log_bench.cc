// Log writes through the logger with the database service, and the report of a full table.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <filesystem>

#include "database/database_helper.h"
#include "database/sqlite_database.h"
#include "repository/app_log_repository.h"
#include "service/logger/database_logger_service.h"
#include "service/logger/logger.h"

using namespace quilo;
namespace fs = std::filesystem;

namespace {
// Times two sides of the log store: how fast a burst of log calls returns and reaches the
// database, and how long a report of 10000 stored rows takes. Both benchmarks start from a new
// database file, so rows left by one never slow the other. Setup stays outside the timed loops,
// and draining the helper marks the point where queued writes are done.
std::shared_ptr<DatabaseHelper> freshHelper() {
  static int n = 0;
  auto dir = fs::temp_directory_path() / ("quilo-bench-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  fs::create_directories(dir);
  return std::make_shared<DatabaseHelper>((dir / "quilo_lite.db").string());
}

// Blocks in the default main context until an event comes instead of spinning, so the task has to
// be finished by work that wakes that context.
template <typename T>
T wait(Task<T> task) {
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}
}  // namespace

// A burst of 10000 log calls: the time until every call returned (what the caller feels), then
// the time until the rows are on disk, reported as a counter.
static void BM_LogBurst10000(benchmark::State& state) {
  auto helper = freshHelper();
  auto service = DatabaseLoggerService::create(helper);
  Logger::instance().resetForTesting(LoggerConfiguration{}, {std::make_shared<ConsoleLoggerService>(), service});
  double writtenMs = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) Logger::debug(LogType::mqtt, "Message received on a topic");
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    // The order matters: the logger's pending entries must reach the helper before drain() can
    // wait for their rows.
    Logger::instance().flush();
    helper->drain();
    writtenMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["flush_and_write_ms"] = benchmark::Counter(writtenMs / static_cast<double>(state.iterations()));
  // kIsRate divides by the timed seconds, which leave out the paused flush: 50000 calls in 0.5 s
  // give 100000.
  state.counters["entries_per_s"] =
      benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogBurst10000)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_ReportOfFullTable(benchmark::State& state) {
  auto helper = freshHelper();
  helper->post([](SqliteDatabase& db) {
    // SQLite does not nest BEGIN, so a transaction is opened and committed here only when none is
    // running.
    const bool own = !db.inTransaction();
    if (own) db.exec("BEGIN");
    for (int i = 0; i < 10000; ++i) {
      DatabaseHelper::insertRow(db, LogEntity{std::nullopt, 1, 1700000000000 + i, 3, "Message received on a topic"});
    }
    if (own) db.exec("COMMIT");
  });
  helper->drain();
  auto repo = std::make_shared<AppLogReposiotryImpl>(helper, nullptr);
  for (auto _ : state) {
    auto report = wait(repo->generateAppLogs());
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_ReportOfFullTable)->Unit(benchmark::kMillisecond);
