// Renames a device.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct UpdateDeviceRequest {
  std::string name;

  bool operator==(const UpdateDeviceRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  // Takes the name from the key that toJson() writes, so the two must change together.
  static UpdateDeviceRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
