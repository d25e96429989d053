// Named channels: a name bound to a C++ interface object. Native plugins bind their
// implementations; the application module looks them up by name. The interface type of each
// name is fixed by the header that declares the name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace plugin_api {

class Channels {
 public:
  template <typename T>
  void bind(const std::string& name, std::shared_ptr<T> implementation) {
    entries_[name] = std::move(implementation);
  }

  // The implementation bound to `name`, or nullptr when no plugin provides it.
  template <typename T>
  std::shared_ptr<T> get(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  bool contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

 private:
  std::map<std::string, std::shared_ptr<void>, std::less<>> entries_;
};

}  // namespace plugin_api
