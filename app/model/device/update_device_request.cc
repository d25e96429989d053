/*
 * Turns a device's new name into a JSON object with the single key "name" and reads it back from
 * one.
 */
#include "model/device/update_device_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json UpdateDeviceRequest::toJson() const {
  nlohmann::ordered_json j;
  j["name"] = name;
  return j;
}

UpdateDeviceRequest UpdateDeviceRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "UpdateDeviceRequest");
  return UpdateDeviceRequest{.name = r.requiredString("name")};
}

}  // namespace quilo
