// The process-wide service registry: one shared instance per service type (and optional
// instance name), plus named text properties. Services live until the process ends.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>

namespace quilo {

class ServiceRegistry {
 public:
  static ServiceRegistry& instance();

  // Registers `service` under T (and name) unless something is registered there already.
  template <typename T>
  void registerSingletonSafe(std::shared_ptr<T> service, const std::string& name = {}) {
    services_.try_emplace(Key{std::type_index(typeid(T)), name}, std::move(service));
  }

  // The registered instance, or nullptr when none is registered.
  template <typename T>
  std::shared_ptr<T> getIfRegistered(const std::string& name = {}) const {
    auto it = services_.find(Key{std::type_index(typeid(T)), name});
    return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // The registered instance; asking for one that was never registered is a programming error.
  template <typename T>
  std::shared_ptr<T> get(const std::string& name = {}) const {
    auto service = getIfRegistered<T>(name);
    if (!service) throw std::logic_error(std::string("Service not registered: ") + typeid(T).name());
    return service;
  }

  // Forgets the instance under T (and name); nothing happens when none is registered.
  template <typename T>
  void unregister(const std::string& name = {}) {
    services_.erase(Key{std::type_index(typeid(T)), name});
  }

  template <typename T>
  bool isRegistered(const std::string& name = {}) const {
    return services_.contains(Key{std::type_index(typeid(T)), name});
  }

  std::optional<std::string> getProperty(const std::string& name) const;
  void setProperty(std::string value, const std::string& name);

  // Tests only: forget every service and property.
  void resetForTesting();

 private:
  using Key = std::pair<std::type_index, std::string>;
  std::map<Key, std::shared_ptr<void>> services_;
  std::map<std::string, std::string> properties_;
};

// Shorthands used across the module.
template <typename T>
void registerSingletonSafe(std::shared_ptr<T> service, const std::string& name = {}) {
  ServiceRegistry::instance().registerSingletonSafe<T>(std::move(service), name);
}
template <typename T>
std::shared_ptr<T> getIfRegistered(const std::string& name = {}) {
  return ServiceRegistry::instance().getIfRegistered<T>(name);
}
template <typename T>
std::shared_ptr<T> get(const std::string& name = {}) {
  return ServiceRegistry::instance().get<T>(name);
}
template <typename T>
void unregister(const std::string& name = {}) {
  ServiceRegistry::instance().unregister<T>(name);
}
inline std::optional<std::string> getProperty(const std::string& name) {
  return ServiceRegistry::instance().getProperty(name);
}
inline void setProperty(std::string value, const std::string& name) {
  ServiceRegistry::instance().setProperty(std::move(value), name);
}

// Registry property names.
namespace property {
inline constexpr const char* kUserId = "userId";
inline constexpr const char* kDeviceId = "deviceId";
inline constexpr const char* kDefaultSubject = "degaultSubject";
}  // namespace property

}  // namespace quilo
