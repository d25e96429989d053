// A small RAII wrapper over the SQLite C API: one connection and its prepared statements.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>

#include "database/database_helper.h"

namespace quilo {

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::string& value);
  // Steps once: true while a row is available.
  bool step();
  std::int64_t columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string columnText(int column) const;
  bool columnIsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  void reset();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class SqliteDatabase {
 public:
  // Opens (creating when new) and checks the file; throws DatabaseException.
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase();

  // A statement prepared once and reused; reset before it is handed out.
  Statement& prepared(const std::string& sql);
  void exec(const std::string& sql);
  std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  bool inTransaction() const { return !sqlite3_get_autocommit(db_); }

 private:
  void close();

  sqlite3* db_ = nullptr;
  std::map<std::string, std::pair<sqlite3_stmt*, Statement>> statements_;
};

}  // namespace quilo
