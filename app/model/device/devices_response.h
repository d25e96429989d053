// The devices of the user's group.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "model/device/device_response.h"

namespace quilo {

struct DevicesResponse {
  std::vector<DeviceResponse> devices;

  bool operator==(const DevicesResponse&) const = default;

  nlohmann::ordered_json toJson() const;
  static DevicesResponse fromMap(const nlohmann::json& map);
};

}  // namespace quilo
