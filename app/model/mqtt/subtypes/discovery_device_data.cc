/*
 * Converts discovery announcements to and from JSON, and gives the reason for a refused call its
 * wire text and its message key. An announcement is an object read field by field, and the first
 * bad field ends the read. A rejection is a bare JSON text, so it has its own pair of functions
 * outside the record pattern.
 */
#include "model/mqtt/subtypes/discovery_device_data.h"

#include "base/json_read.h"

namespace quilo {

nlohmann::ordered_json DiscoveryDeviceData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["version"] = version;
  j["platform"] = platform;
  j["role"] = name(role);
  // An empty list is still written, as `[]`, because `fromMap` requires the key.
  j["subjectIds"] = subjectIds;
  j["deviceName"] = deviceName;
  if (appState) j["appState"] = name(*appState);
  payload_json::putOptional(j, "isPlaybackActive", isPlaybackActive);
  payload_json::putOptional(j, "permissionStatus", permissionStatus);
  payload_json::putOptional(j, "coreVersion", coreVersion);
  return j;
}

DiscoveryDeviceData DiscoveryDeviceData::fromMap(const nlohmann::json& map) {
  json_read::Reader r(map, "DiscoveryDeviceData");
  DiscoveryDeviceData d;
  d.version = r.requiredString("version");
  d.platform = r.requiredString("platform");
  d.role = fromExactName<DeviceRole>(r.requiredString("role"));
  const auto& ids = r.required("subjectIds");
  if (!ids.is_array()) r.fail("subjectIds", "is not a list");
  // One item that is not a string fails the whole record; an empty list passes and leaves
  // `subjectIds` empty.
  for (const auto& id : ids) {
    if (!id.is_string()) r.fail("subjectIds", "has an item that is not a string");
    d.subjectIds.push_back(id.get<std::string>());
  }
  d.deviceName = r.requiredString("deviceName");
  if (auto state = r.optionalString("appState")) d.appState = fromExactName<AppState>(*state);
  d.isPlaybackActive = r.optionalBool("isPlaybackActive");
  d.permissionStatus = r.optionalInt("permissionStatus");
  d.coreVersion = r.optionalString("coreVersion");
  return d;
}

std::string monitoringRejectionPayload(MonitoringRejectionReason reason) {
  // Dumping through nlohmann adds the quotes that make the text valid JSON, so the 8 characters of
  // `isMaster` become 10.
  return nlohmann::json(std::string(name(reason))).dump();
}

MonitoringRejectionReason monitoringRejectionReasonFromJson(const nlohmann::json& data) {
  if (!data.is_string()) throw FormatException("MonitoringRejectionReason is not a string");
  return fromName<MonitoringRejectionReason>(data.get<std::string>());
}

// The keys mix two prefixes, `monitoring_rejection_` and `monitoring_rejected_`, so they cannot be
// derived from the reason's name.
std::string_view localizationKey(MonitoringRejectionReason reason) {
  switch (reason) {
    case MonitoringRejectionReason::isMaster: return "monitoring_rejection_master";
    case MonitoringRejectionReason::isSlave: return "monitoring_rejection_slave";
    case MonitoringRejectionReason::inBackground: return "monitoring_rejected_background";
    case MonitoringRejectionReason::unimplemented: return "monitoring_rejected_unimplemented";
  }
  // Reached only by a value outside the four enumerators.
  return "";
}

}  // namespace quilo
