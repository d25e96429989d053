/*
 * Wraps one SQLite connection and caches its compiled statements by SQL text. The constructor
 * opens the file, creates the table in a new one and sets the journal mode; afterwards callers
 * fetch a statement, bind, step and read columns while a row is current. Failures in opening,
 * binding, stepping, preparing or executing become a DatabaseException.
 */
#include "database/sqlite_database.h"

namespace quilo {

namespace {
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw DatabaseException(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not outlive this
  // call.
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Ends the failed run; the error text stays on the connection for fail() to read.
  sqlite3_reset(stmt_);
  fail(db_, "step");
}

std::string Statement::columnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

SqliteDatabase::SqliteDatabase(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite usually hands back a handle even when opening fails, and it must be closed; the
    // message is copied first because it belongs to that handle.
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseException("open " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 2000);
  try {
    // Reading the schema also proves the file is a database.
    auto& version = prepared("PRAGMA user_version");
    std::int64_t v = version.step() ? version.columnInt(0) : 0;
    // A read left open here would make SQLite refuse the switch to WAL below.
    version.reset();
    if (v == 0) {
      exec(
          "CREATE TABLE IF NOT EXISTS logs (id INTEGER PRIMARY KEY autoincrement, timestamp INTEGER, "
          "level INTEGER, type INTEGER, message TEXT)");
      exec("PRAGMA user_version = 1");
    }
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
  } catch (...) {
    // The destructor does not run when a constructor throws.
    close();
    throw;
  }
}

SqliteDatabase::~SqliteDatabase() { close(); }

void SqliteDatabase::close() {
  // A connection with statements left only turns into a zombie and keeps its memory.
  for (auto& [sql, entry] : statements_) sqlite3_finalize(entry.first);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Statement& SqliteDatabase::prepared(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      fail(db_, "prepare");
    it = statements_.emplace(sql, std::make_pair(stmt, Statement(db_, stmt))).first;
  }
  it->second.second.reset();
  // Map nodes do not move, so the reference stays valid until close(); but asking for the same SQL
  // again resets this very statement, cutting short a read in progress.
  return it->second.second;
}

void SqliteDatabase::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseException(message);
  }
}

}  // namespace quilo
