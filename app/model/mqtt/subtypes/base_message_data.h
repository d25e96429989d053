// The common base of every broker payload record. Records are aggregates: `serializeToMap` gives the JSON
// object with keys in their wire order (optional keys left out when absent), `toJson` its compact
// text, and `fromMap` reads a decoded object strictly (FormatException on a missing required key
// or a value of the wrong kind; unknown keys skipped).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct BaseMessageData {
  bool operator==(const BaseMessageData&) const = default;
};

// The operations every payload record declares.
#define QUILO_PAYLOAD_RECORD(Name)                               \
  bool operator==(const Name&) const = default;                  \
  nlohmann::ordered_json serializeToMap() const;                 \
  std::string toJson() const { return serializeToMap().dump(); } \
  static Name fromMap(const nlohmann::json& map);

namespace payload_json {
template <typename T>
void putOptional(nlohmann::ordered_json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}
}  // namespace payload_json

}  // namespace quilo
