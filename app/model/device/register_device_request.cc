/*
 * Writes a device registration as a JSON object with its keys in a fixed order, and reads one back
 * by the same key names.
 */
#include "model/device/register_device_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json RegisterDeviceRequest::toJson() const {
  nlohmann::ordered_json j;
  j["deviceType"] = deviceType;
  j["name"] = name;
  // An unset value leaves the key out instead of writing null.
  if (capabilities) j["capabilities"] = *capabilities;
  return j;
}

RegisterDeviceRequest RegisterDeviceRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "RegisterDeviceRequest");
  return RegisterDeviceRequest{
      .deviceType = r.requiredString("deviceType"),
      .name = r.requiredString("name"),
      .capabilities = r.optionalString("capabilities"),
  };
}

}  // namespace quilo
