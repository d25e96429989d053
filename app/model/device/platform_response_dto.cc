/*
 * Converts the platform part of a device record to and from JSON; DeviceResponse nests it under
 * platformResponseDTO, and both fields are required.
 */
#include "model/device/platform_response_dto.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json PlatformResponseDto::toJson() const {
  nlohmann::ordered_json j;
  j["name"] = name;
  j["apiKey"] = apiKey;
  return j;
}

PlatformResponseDto PlatformResponseDto::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "PlatformResponseDto");
  return PlatformResponseDto{
      .name = r.requiredString("name"),
      .apiKey = r.requiredString("apiKey"),
  };
}

}  // namespace quilo
