#include "helper/logger.h"

#include "database/database_helper.h"
#include "database/sqlite_database.h"
#include "service/logger/logger.h"

namespace quilo::helper {

void Logger::error(LogType type, std::string message) {
  try {
    LogEntity entry{std::nullopt, static_cast<std::int64_t>(LogLevel::error), quilo::Logger::nowMs(),
                    static_cast<std::int64_t>(type), std::move(message)};
    (void)entry.print();  // formed for the console and dropped, as in release builds
    DatabaseHelper::instance()->post([entry](SqliteDatabase& db) { DatabaseHelper::insertRow(db, entry); });
  } catch (...) {
  }
}

}  // namespace quilo::helper
