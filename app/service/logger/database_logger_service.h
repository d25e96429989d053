// Keeps logger entries in the log table, under its row cap: when more than 10000 rows are
// counted, the oldest are deleted down to 9000 before the next insert. Count, delete and insert
// all run in order on the database thread (the one queue is the lock every instance shares),
// so a log call never waits for the disk.
#pragma once

#include <cstdint>
#include <memory>

#include "database/database_helper.h"
#include "service/logger/logger.h"

namespace quilo {

class DatabaseLoggerService : public LoggerService, public std::enable_shared_from_this<DatabaseLoggerService> {
 public:
  static constexpr std::int64_t kMaxRows = 10000;
  static constexpr std::int64_t kRowsAfterTrim = 9000;

  // Starts counting the table's rows; a failed count leaves the counter at 0.
  static std::shared_ptr<DatabaseLoggerService> create(std::shared_ptr<DatabaseHelper> helper);

  void log(const LogEntity& entry) override;
  void close() override { helper_->drain(); }

 private:
  explicit DatabaseLoggerService(std::shared_ptr<DatabaseHelper> helper) : helper_(std::move(helper)) {}

  std::shared_ptr<DatabaseHelper> helper_;
  std::int64_t count_ = 0;  // touched only on the database thread
};

}  // namespace quilo
