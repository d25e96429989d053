// The on-device log database "quilo_lite.db" with its table "logs". Every statement runs on one
// worker thread, in the order it was asked for; results come back to the main loop. The file is
// opened on first use and kept open for the run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "base/task.h"
#include "model/log_entity.h"

struct sqlite3;

namespace quilo {

class DatabaseException : public Exception {
 public:
  using Exception::Exception;
};

class SqliteDatabase;

class DatabaseHelper {
 public:
  // The program's database in the user's data directory.
  static std::shared_ptr<DatabaseHelper> instance();
  static std::string defaultPath();

  explicit DatabaseHelper(std::string path);
  ~DatabaseHelper();
  DatabaseHelper(const DatabaseHelper&) = delete;
  DatabaseHelper& operator=(const DatabaseHelper&) = delete;

  Task<std::int64_t> getCount();
  Task<std::int64_t> insert(LogEntity entity);
  Task<std::vector<LogEntity>> getAll();
  // Deletes the n oldest rows by timestamp; not waited for.
  void deleteOldestLogs(std::int64_t n);

  // Runs `job` on the database thread after everything queued before it. When the file cannot
  // be opened, or the job throws, `onError` gets the exception instead (on that thread).
  // Jobs queued back to back share one transaction, so bursts of inserts stay cheap.
  using Job = std::function<void(SqliteDatabase&)>;
  using ErrorHandler = std::function<void(std::exception_ptr)>;
  void post(Job job, ErrorHandler onError = {});

  // Waits until every queued job has run (tests, benchmarks, shutdown).
  void drain();

  const std::string& path() const { return path_; }

  // Statements shared by the jobs that run on the database thread.
  static std::int64_t insertRow(SqliteDatabase& db, const LogEntity& entity);
  static void deleteOldestRows(SqliteDatabase& db, std::int64_t n);
  static std::int64_t countRows(SqliteDatabase& db);

 private:
  void run();

  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::pair<Job, ErrorHandler>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::unique_ptr<SqliteDatabase> db_;  // touched only on the worker thread
  std::thread worker_;
};

}  // namespace quilo
