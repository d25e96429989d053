/*
 * Queues the row count and each entry's trim and insert on the database thread; create posts the
 * count before returning, so it runs ahead of the first insert.
 */
#include "service/logger/database_logger_service.h"

#include "database/sqlite_database.h"

namespace quilo {

std::shared_ptr<DatabaseLoggerService> DatabaseLoggerService::create(std::shared_ptr<DatabaseHelper> helper) {
  std::shared_ptr<DatabaseLoggerService> service(new DatabaseLoggerService(std::move(helper)));
  service->helper_->post([weak = std::weak_ptr(service)](SqliteDatabase& db) {
    auto self = weak.lock();
    if (!self) return;
    self->count_ = DatabaseHelper::countRows(db);
  });
  return service;
}

void DatabaseLoggerService::log(const LogEntity& entry) {
  helper_->post([self = shared_from_this(), entry](SqliteDatabase& db) {
    if (self->count_ > kMaxRows) {
      // With 10001 rows counted, 1001 are to go, 9000 stay and the insert below makes 9001. At
      // exactly 10000 nothing is deleted.
      const std::int64_t excess = self->count_ - kRowsAfterTrim;
      try {
        DatabaseHelper::deleteOldestRows(db, excess);
      } catch (...) {
      }
      self->count_ -= excess;
    }
    DatabaseHelper::insertRow(db, entry);  // a failure drops the entry and leaves the counter as it was
    self->count_ += 1;
  });
}

}  // namespace quilo
