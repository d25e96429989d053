// The local key-value store of preferences and sign-in data: texts and flags by key.
// Reads are answered from memory; writes update memory at once and complete when persisted.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/task.h"

namespace quilo {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  // Every key with its value (text or flag), in the store's order (first written first).
  virtual std::vector<std::pair<std::string, nlohmann::json>> entries() const = 0;

  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual std::optional<bool> getBool(const std::string& key) const = 0;
  virtual bool containsKey(const std::string& key) const = 0;

  // Each gives true once the value is persisted, false when persisting failed (the value stays
  // in memory for this run).
  virtual Task<bool> setString(const std::string& key, const std::string& value) = 0;
  virtual Task<bool> setBool(const std::string& key, bool value) = 0;
  // Sets several texts in one write, so that values that only make sense together (a pair of
  // sign-in tokens) are never persisted one without the other.
  virtual Task<bool> setStrings(std::vector<std::pair<std::string, std::string>> values) = 0;
  virtual Task<bool> remove(const std::string& key) = 0;
  virtual Task<bool> clear() = 0;
};

// Keys whose values are sign-in secrets: kept out of logs and reports, and out of the plain
// preferences file when the desktop's Secret Service is there.
inline bool isSecretStoreKey(const std::string& key) {
  return key == "accessToken" || key == "refreshToken" || key == "user";
}

}  // namespace quilo
