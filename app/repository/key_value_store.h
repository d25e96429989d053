// The local key-value store of preferences and sign-in data.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quilo {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  // Every key with its value (text, flag, number or list of texts), in the store's order.
  virtual std::vector<std::pair<std::string, nlohmann::json>> entries() const = 0;
};

// Keys whose values are sign-in secrets: never written to logs or reports.
inline bool isSecretStoreKey(const std::string& key) {
  return key == "accessToken" || key == "refreshToken" || key == "user";
}

}  // namespace quilo
