// An in-memory key-value store for tests of code above the store.
#pragma once

#include <algorithm>

#include "database/key_value_store.h"

namespace quilo::test {

// Holds keys and JSON values in a vector, so entries come back in the order their keys were first
// added. Setters go through put, which keeps each key unique, and lookups through find, a linear
// scan. The writing coroutines await nothing and report true.
class MemoryStore : public KeyValueStore {
 public:
  std::vector<std::pair<std::string, nlohmann::json>> entries() const override { return values_; }
  std::optional<std::string> getString(const std::string& key) const override {
    auto* v = find(key);
    // A value of another type reads as absent: after setBool("a", true), getString("a") is empty
    // although containsKey("a") is true.
    return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
  }
  std::optional<bool> getBool(const std::string& key) const override {
    auto* v = find(key);
    return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
  }
  bool containsKey(const std::string& key) const override { return find(key) != nullptr; }
  Task<bool> setString(const std::string& key, const std::string& value) override {
    put(key, value);
    co_return true;
  }
  Task<bool> setBool(const std::string& key, bool value) override {
    put(key, value);
    co_return true;
  }
  Task<bool> setStrings(std::vector<std::pair<std::string, std::string>> values) override {
    // Pairs are applied in order, so the last of a repeated key wins.
    for (auto& [key, value] : values) put(key, value);
    co_return true;
  }
  Task<bool> remove(const std::string& key) override {
    std::erase_if(values_, [&](const auto& e) { return e.first == key; });
    co_return true;
  }
  Task<bool> clear() override {
    values_.clear();
    co_return true;
  }

 private:
  // The pointer aims into values_, so a later write may invalidate it.
  const nlohmann::json* find(const std::string& key) const {
    for (const auto& [k, v] : values_)
      if (k == key) return &v;
    return nullptr;
  }
  void put(const std::string& key, nlohmann::json value) {
    for (auto& [k, v] : values_) {
      if (k == key) {
        // Overwriting in place keeps the key's position, even when the type changes.
        v = std::move(value);
        return;
      }
    }
    values_.emplace_back(key, std::move(value));
  }
  std::vector<std::pair<std::string, nlohmann::json>> values_;
};

}  // namespace quilo::test
