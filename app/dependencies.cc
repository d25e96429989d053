#include "dependencies.h"

#include "base/service_registry.h"
#include "database/database_helper.h"
#include "service/notifications_service.h"
#include "quilo/build_config.h"

namespace quilo {

std::string getUserAgent() {
  return std::string("quilo_lite/") + build::kAppVersion + " linux/" + build::kBuildNumber;
}

// Each constructor may look up services registered before it: keep this order.
Task<void> initDependencies() {
  const std::string userAgent = getUserAgent();  // 0: awaited first, used by the HTTP client
  (void)userAgent;
  registerSingletonSafe<DatabaseHelper>(DatabaseHelper::instance());                 // 3
  registerSingletonSafe<NotificationsService>(std::make_shared<NotificationsService>());  // 20
  co_return;
}

}  // namespace quilo
