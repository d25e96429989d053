// One device of the user's group.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/device/capabilities.h"
#include "model/device/platform_response_dto.h"

namespace quilo {

struct DeviceResponse {
  std::string uuid;
  std::string deviceType;
  std::string name;
  PlatformResponseDto platformResponseDTO;
  std::optional<std::string> capabilities;  // JSON text of a Capabilities record

  bool operator==(const DeviceResponse&) const = default;

  // The decoded "capabilities"; without it, no cameras, no codecs and every flag false.
  // Throws FormatException when the text is not a readable Capabilities record.
  Capabilities capabilitiesObject() const;

  nlohmann::ordered_json toJson() const;
  static DeviceResponse fromMap(const nlohmann::json& map);
};

}  // namespace quilo
