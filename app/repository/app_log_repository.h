// The app log report attached to feedback and shown on the log page.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace quilo {

class DatabaseHelper;
class KeyValueStore;

class AppLogRepository {
 public:
  virtual ~AppLogRepository() = default;
  virtual Task<Result<std::string>> generateAppLogs() = 0;
};

class AppLogReposiotryImpl : public AppLogRepository, public std::enable_shared_from_this<AppLogReposiotryImpl> {
 public:
  AppLogReposiotryImpl(std::shared_ptr<DatabaseHelper> database, std::shared_ptr<KeyValueStore> store)
      : database_(std::move(database)), store_(std::move(store)) {}

  // Build information, the local store (secrets left out) and the whole log table.
  Task<Result<std::string>> generateAppLogs() override;

 private:
  std::shared_ptr<DatabaseHelper> database_;
  std::shared_ptr<KeyValueStore> store_;
};

}  // namespace quilo
