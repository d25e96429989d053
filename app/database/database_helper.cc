/*
 * Runs SQL jobs for the log on one worker thread, fed by a queue that mutex_ guards. Public calls
 * wrap their statement in a job and post it; the worker takes the whole queue at once, opens the
 * database if needed, runs the batch outside the lock and reports failures to each job's handler.
 * Destruction lets the worker finish what is queued before joining it.
 */
#include "database/database_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <filesystem>

#include "database/sqlite_database.h"

namespace quilo {

namespace {
// The log tells what the user did and when: only the user may read it. The folder is made 0700
// (also one made by an older version) and the file 0600 before SQLite opens it, so its journal
// files take the same mode.
void preparePrivateFile(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  const bool made = std::filesystem::create_directories(folder, ec);
  // Only a folder just created here or the program's own is narrowed; a custom path inside an
  // existing folder of another name leaves that folder's mode as it was.
  if (made || folder.filename() == "quilo_lite") {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  }
  const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}
}  // namespace

std::string DatabaseHelper::defaultPath() {
  return (std::filesystem::path(g_get_user_data_dir()) / "quilo_lite" / "quilo_lite.db").string();
}

std::shared_ptr<DatabaseHelper> DatabaseHelper::instance() {
  static auto helper = std::make_shared<DatabaseHelper>(defaultPath());
  return helper;
}

// The thread starts inside this initializer list, which works because worker_ is declared last:
// the mutex, queue and flags that run() uses already exist.
DatabaseHelper::DatabaseHelper(std::string path) : path_(std::move(path)), worker_([this] { run(); }) {}

DatabaseHelper::~DatabaseHelper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void DatabaseHelper::post(Job job, ErrorHandler onError) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(job), std::move(onError));
  }
  wake_.notify_one();
}

void DatabaseHelper::drain() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, since run() empties it before the jobs have run. Calling this
  // from a job would block forever, as busy_ stays true until that job returns.
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void DatabaseHelper::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty() && stopping_) return;
    std::deque<std::pair<Job, ErrorHandler>> batch;
    // Whatever has piled up becomes one batch: three inserts posted during a running batch share
    // the next BEGIN and COMMIT, while a lone job commits by itself.
    batch.swap(queue_);
    busy_ = true;
    lock.unlock();

    std::exception_ptr openError;
    // A failed open leaves db_ empty, so the next batch tries again; the jobs of this one receive
    // openError.
    if (!db_) {
      try {
        preparePrivateFile(path_);
        db_ = std::make_unique<SqliteDatabase>(path_);
      } catch (...) {
        openError = std::current_exception();
      }
    }
    const bool transaction = db_ && batch.size() > 1;
    if (transaction) {
      try {
        db_->exec("BEGIN");
      } catch (...) {
      }
    }
    for (auto& [job, onError] : batch) {
      try {
        if (!db_) std::rethrow_exception(openError);
        job(*db_);
      } catch (...) {
        if (onError) onError(std::current_exception());  // nothing escapes the worker
      }
    }
    // No transaction is open if BEGIN failed, or if SQLite already rolled back by itself after a
    // serious error.
    if (transaction && db_->inTransaction()) {
      try {
        db_->exec("COMMIT");
      } catch (...) {
        try {
          db_->exec("ROLLBACK");
        } catch (...) {
        }
      }
    }

    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

namespace {
// Runs `work` on the database thread and resumes the caller on the main loop with its result.
template <typename T, typename Work>
Task<T> onWorker(DatabaseHelper& helper, Work work) {
  Completer<T> done;
  helper.post([done, work = std::move(work)](SqliteDatabase& db) { done.complete(work(db)); },
              [done](std::exception_ptr e) { done.completeError(std::move(e)); });
  co_return co_await done.task();
}
}  // namespace

std::int64_t DatabaseHelper::countRows(SqliteDatabase& db) {
  auto& count = db.prepared("SELECT COUNT(*) FROM logs");
  return count.step() ? count.columnInt(0) : 0;
}

std::int64_t DatabaseHelper::insertRow(SqliteDatabase& db, const LogEntity& entity) {
  auto& insert = db.prepared("INSERT INTO logs (timestamp, level, type, message) VALUES (?1, ?2, ?3, ?4)");
  insert.bind(1, entity.timestamp).bind(2, entity.level).bind(3, entity.type).bind(4, entity.message);
  insert.step();
  return db.lastInsertId();
}

void DatabaseHelper::deleteOldestRows(SqliteDatabase& db, std::int64_t n) {
  // An n above the row count empties the table; a negative n would too, because SQLite reads a
  // negative LIMIT as no limit.
  auto& del = db.prepared("DELETE FROM logs WHERE id IN (SELECT id FROM logs ORDER BY timestamp ASC LIMIT ?1)");
  del.bind(1, n);
  del.step();
}

Task<std::int64_t> DatabaseHelper::getCount() {
  return onWorker<std::int64_t>(*this, [](SqliteDatabase& db) { return countRows(db); });
}

Task<std::int64_t> DatabaseHelper::insert(LogEntity entity) {
  return onWorker<std::int64_t>(*this,
                                [entity = std::move(entity)](SqliteDatabase& db) { return insertRow(db, entity); });
}

Task<std::vector<LogEntity>> DatabaseHelper::getAll() {
  return onWorker<std::vector<LogEntity>>(*this, [](SqliteDatabase& db) {
    auto& select = db.prepared("SELECT id, timestamp, level, type, message FROM logs");
    std::vector<LogEntity> rows;
    while (select.step()) {
      // Level (column 2) is passed before timestamp (column 1); the indexes follow the SELECT
      // list, not the order of these arguments.
      rows.push_back(LogEntity{select.columnInt(0), select.columnInt(2), select.columnInt(1), select.columnInt(3),
                               select.columnText(4)});
    }
    return rows;
  });
}

void DatabaseHelper::deleteOldestLogs(std::int64_t n) {
  post([n](SqliteDatabase& db) { deleteOldestRows(db, n); });
}

}  // namespace quilo
