// Registers this machine as a device of the backend.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct RegisterDeviceRequest {
  std::string deviceType;
  std::string name;
  std::optional<std::string> capabilities;  // JSON text of a Capabilities record; the parent station sends none

  bool operator==(const RegisterDeviceRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static RegisterDeviceRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
