#include "dependencies.h"

#include "base/service_registry.h"
#include "quilo/build_config.h"

namespace quilo {

std::string getUserAgent() {
  return std::string("quilo_lite/") + build::kAppVersion + " linux/" + build::kBuildNumber;
}

// Each constructor may look up services registered before it: keep this order.
Task<void> initDependencies() {
  const std::string userAgent = getUserAgent();  // 0: awaited first, used by the HTTP client
  (void)userAgent;
  co_return;
}

}  // namespace quilo
