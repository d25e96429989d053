/*
 * Converts one device to and from JSON, leaving its capabilities as undecoded text until they are
 * asked for.
 */
#include "model/device/device_response.h"

#include "model/record_reader.h"

namespace quilo {

Capabilities DeviceResponse::capabilitiesObject() const {
  // Decodes anew on each call, so unreadable text fails here and not while the device is read.
  return capabilities ? Capabilities::fromJson(*capabilities) : Capabilities{};
}

nlohmann::ordered_json DeviceResponse::toJson() const {
  nlohmann::ordered_json j;
  j["uuid"] = uuid;
  j["deviceType"] = deviceType;
  j["name"] = name;
  j["platformResponseDTO"] = platformResponseDTO.toJson();
  // Written as a JSON string holding JSON text, not as a nested object.
  if (capabilities) j["capabilities"] = *capabilities;
  return j;
}

DeviceResponse DeviceResponse::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "DeviceResponse");
  return DeviceResponse{
      .uuid = r.requiredString("uuid"),
      .deviceType = r.requiredString("deviceType"),
      .name = r.requiredString("name"),
      .platformResponseDTO = r.requiredRecord<PlatformResponseDto>("platformResponseDTO"),
      .capabilities = r.optionalString("capabilities"),
  };
}

}  // namespace quilo
