/*
 * Holds the registry's untemplated part: the single instance, the text properties and the test
 * reset.
 */
#include "base/service_registry.h"

namespace quilo {

ServiceRegistry& ServiceRegistry::instance() {
  static ServiceRegistry registry;
  return registry;
}

std::optional<std::string> ServiceRegistry::getProperty(const std::string& name) const {
  auto it = properties_.find(name);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

// Replaces an earlier value, unlike registerSingletonSafe, which keeps the first.
void ServiceRegistry::setProperty(std::string value, const std::string& name) { properties_[name] = std::move(value); }

void ServiceRegistry::resetForTesting() {
  services_.clear();
  properties_.clear();
}

}  // namespace quilo
