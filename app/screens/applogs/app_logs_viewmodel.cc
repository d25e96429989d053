/*
 * Loads the report with the loading flag set, holding itself alive meanwhile, and then publishes
 * either the text or an error, leaving the previous text on failure.
 */
#include "screens/applogs/app_logs_viewmodel.h"

#include "repository/app_log_repository.h"

namespace quilo {

Task<void> AppLogsViewmodel::load() {
  auto self = shared_from_this();
  setLoading(true);
  auto generating = repository_->generateAppLogs();
  auto report = co_await generating;
  setLoading(false);
  if (report.isFailure()) {
    pushError(report.exception());
  } else {
    logs_.set(report.value());
  }
}

}  // namespace quilo
