// Strict reading of JSON objects into records: a missing required member, or a member of the
// wrong kind, raises FormatException naming the record and the key. Null reads as absent;
// integers and reals are kept apart; unknown members are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/exceptions.h"

namespace quilo::json_read {

// Wraps one JSON object and hands out its members as typed values. Each typed getter looks its key
// up through find, the required ones by way of required, and passes the value to the matching
// as-function, which checks the kind before converting. Every failure ends in fail, so the
// messages share one form.
class Reader {
 public:
  Reader(const nlohmann::json& map, std::string record) : map_(map), record_(std::move(record)) {
    if (!map_.is_object()) fail("", "is not an object");
  }

  const nlohmann::json* find(const std::string& key) const {
    auto it = map_.find(key);
    if (it == map_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  const nlohmann::json& required(const std::string& key) const {
    const auto* v = find(key);
    if (!v) fail(key, "is missing");
    return *v;
  }

  std::int64_t requiredInt(const std::string& key) const { return asInt(key, required(key)); }
  // Only absence or null gives nullopt; a present value of the wrong kind still throws.
  std::optional<std::int64_t> optionalInt(const std::string& key) const {
    const auto* v = find(key);
    return v ? std::optional(asInt(key, *v)) : std::nullopt;
  }
  double requiredDouble(const std::string& key) const { return asDouble(key, required(key)); }
  std::optional<double> optionalDouble(const std::string& key) const {
    const auto* v = find(key);
    return v ? std::optional(asDouble(key, *v)) : std::nullopt;
  }
  std::string requiredString(const std::string& key) const { return asString(key, required(key)); }
  std::optional<std::string> optionalString(const std::string& key) const {
    const auto* v = find(key);
    return v ? std::optional(asString(key, *v)) : std::nullopt;
  }
  bool requiredBool(const std::string& key) const { return asBool(key, required(key)); }
  std::optional<bool> optionalBool(const std::string& key) const {
    const auto* v = find(key);
    return v ? std::optional(asBool(key, *v)) : std::nullopt;
  }

  // For record "User", key "id" and "is missing" give "User.id is missing"; an empty key leaves
  // out the dot, as in "User is not an object".
  [[noreturn]] void fail(const std::string& key, const std::string& what) const {
    throw FormatException(record_ + (key.empty() ? "" : "." + key) + " " + what);
  }

 private:
  std::int64_t asInt(const std::string& key, const nlohmann::json& v) const {
    // A number written as 3.0 is stored as a float and refused here, though its value is whole.
    if (!v.is_number_integer()) fail(key, "is not an integer");
    return v.get<std::int64_t>();
  }
  double asDouble(const std::string& key, const nlohmann::json& v) const {
    // Accepts integers too, so 3 reads as 3.0.
    if (!v.is_number()) fail(key, "is not a number");
    return v.get<double>();
  }
  std::string asString(const std::string& key, const nlohmann::json& v) const {
    if (!v.is_string()) fail(key, "is not a string");
    return v.get<std::string>();
  }
  bool asBool(const std::string& key, const nlohmann::json& v) const {
    if (!v.is_boolean()) fail(key, "is not a boolean");
    return v.get<bool>();
  }

  // A reference, not a copy: the document must outlive the reader and any pointer or reference
  // obtained from find or required.
  const nlohmann::json& map_;
  std::string record_;
};

}  // namespace quilo::json_read
