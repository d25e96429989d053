/*
 * Converts the device list to and from an object with the single key devices; each element goes
 * through DeviceResponse's own conversion.
 */
#include "model/device/devices_response.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json DevicesResponse::toJson() const {
  nlohmann::ordered_json j;
  j["devices"] = json_read::recordList(devices);
  return j;
}

DevicesResponse DevicesResponse::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "DevicesResponse");
  return DevicesResponse{.devices = r.requiredRecordList<DeviceResponse>("devices")};
}

}  // namespace quilo
