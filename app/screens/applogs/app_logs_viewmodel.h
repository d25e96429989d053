// The log page's report text.
#pragma once

#include <memory>
#include <string>

#include "base/base_view_model.h"
#include "base/task.h"

namespace quilo {

class AppLogRepository;

class AppLogsViewmodel : public BaseViewModel, public std::enable_shared_from_this<AppLogsViewmodel> {
 public:
  explicit AppLogsViewmodel(std::shared_ptr<AppLogRepository> repository) : repository_(std::move(repository)) {}

  // Empty until loaded; stays empty when the report cannot be made.
  const Observable<std::string>& logs() const { return logs_; }
  Task<void> load();

 private:
  std::shared_ptr<AppLogRepository> repository_;
  Observable<std::string> logs_{std::string()};
};

}  // namespace quilo
