/*
 * Converts command payload records to JSON objects and back. Each `fromMap` wraps the decoded
 * object in a `Reader` that carries the record's name, then pulls the fields by key;
 * `serializeToMap` writes the same keys. No state is shared between calls. Nothing in the JSON
 * names its record type, so the caller has to pick the right `fromMap`.
 */
#include "model/mqtt/subtypes/control_data.h"

#include "base/json_read.h"

namespace quilo {

using payload_json::putOptional;
using Reader = json_read::Reader;

// `ordered_json` keeps insertion order, so swapping the two assignments would change the text that
// `toJson` produces.
nlohmann::ordered_json CallToMonitorData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["subjectId"] = subjectId;
  j["deviceId"] = deviceId;
  return j;
}
// Designated initialisers must follow the declaration order of the fields and are evaluated in
// that order, so with both keys missing the failure comes from `subjectId`.
CallToMonitorData CallToMonitorData::fromMap(const nlohmann::json& map) {
  Reader r(map, "CallToMonitorData");
  return {.subjectId = r.requiredString("subjectId"), .deviceId = r.requiredString("deviceId")};
}

// The inner pair starts with a string, so nlohmann builds an object such as `{"enable":true}` and
// not an array.
nlohmann::ordered_json EnableData::serializeToMap() const { return {{"enable", enable}}; }
EnableData EnableData::fromMap(const nlohmann::json& map) {
  return {.enable = Reader(map, "EnableData").requiredBool("enable")};
}

nlohmann::ordered_json SwapCameraControlData::serializeToMap() const {
  return {{"deviceCameraOrientation", deviceCameraOrientation}};
}
SwapCameraControlData SwapCameraControlData::fromMap(const nlohmann::json& map) {
  return {.deviceCameraOrientation = Reader(map, "SwapCameraControlData").requiredString("deviceCameraOrientation")};
}

nlohmann::ordered_json SnapshotData::serializeToMap() const { return {{"subjectId", subjectId}}; }
SnapshotData SnapshotData::fromMap(const nlohmann::json& map) {
  return {.subjectId = Reader(map, "SnapshotData").requiredString("subjectId")};
}

nlohmann::ordered_json TorchData::serializeToMap() const { return {{"value", value}}; }
TorchData TorchData::fromMap(const nlohmann::json& map) {
  return {.value = Reader(map, "TorchData").requiredInt("value")};
}

nlohmann::ordered_json AudioTresholdData::serializeToMap() const { return {{"audioThreshold", audioThreshold}}; }
AudioTresholdData AudioTresholdData::fromMap(const nlohmann::json& map) {
  return {.audioThreshold = Reader(map, "AudioTresholdData").requiredInt("audioThreshold")};
}

nlohmann::ordered_json AudioAnalysisSettingsData::serializeToMap() const { return {{"enable", enable}}; }
AudioAnalysisSettingsData AudioAnalysisSettingsData::fromMap(const nlohmann::json& map) {
  return {.enable = Reader(map, "AudioAnalysisSettingsData").requiredBool("enable")};
}

nlohmann::ordered_json NotificationsSettingsData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["batteryCharging"] = batteryCharging;
  j["batteryLowLevel"] = batteryLowLevel;
  j["childDisconnect"] = childDisconnect;
  j["childAwake"] = childAwake;
  return j;
}
NotificationsSettingsData NotificationsSettingsData::fromMap(const nlohmann::json& map) {
  Reader r(map, "NotificationsSettingsData");
  return {.batteryCharging = r.requiredBool("batteryCharging"),
          .batteryLowLevel = r.requiredBool("batteryLowLevel"),
          .childDisconnect = r.requiredBool("childDisconnect"),
          .childAwake = r.requiredBool("childAwake")};
}

nlohmann::ordered_json MotionDetectionSettingsData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["enable"] = enable;
  // `putOptional` tests presence, not the value: a switch holding false is written as `false`, and
  // only an unset one is left out.
  putOptional(j, "isSavingVideoEnabled", isSavingVideoEnabled);
  putOptional(j, "isMotionSirenEnabled", isMotionSirenEnabled);
  // Written without `putOptional` because the enum must first become its text: `high` goes out as
  // "high".
  if (motionDetectionIntensity) j["motionDetectionIntensity"] = name(*motionDetectionIntensity);
  return j;
}
MotionDetectionSettingsData MotionDetectionSettingsData::fromMap(const nlohmann::json& map) {
  Reader r(map, "MotionDetectionSettingsData");
  MotionDetectionSettingsData d;
  d.enable = r.requiredBool("enable");
  d.isSavingVideoEnabled = r.optionalBool("isSavingVideoEnabled");
  d.isMotionSirenEnabled = r.optionalBool("isMotionSirenEnabled");
  if (auto text = r.optionalString("motionDetectionIntensity")) {
    // An unrecognised intensity is an error and rejects the whole record, whereas an absent one
    // leaves the optional empty and reads as medium through `intensity()`.
    d.motionDetectionIntensity = motionDetectionIntensityFromText(*text);
  }
  return d;
}

nlohmann::ordered_json SaveModeData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["isPowerSaveModeEnabled"] = isPowerSaveModeEnabled;
  j["isLowDataModeEnabled"] = isLowDataModeEnabled;
  putOptional(j, "isLowResolutionEnabled", isLowResolutionEnabled);
  return j;
}
SaveModeData SaveModeData::fromMap(const nlohmann::json& map) {
  Reader r(map, "SaveModeData");
  // The first two switches must be present even when off; only `isLowResolutionEnabled` may be
  // missing, and it then stays unset.
  return {.isPowerSaveModeEnabled = r.requiredBool("isPowerSaveModeEnabled"),
          .isLowDataModeEnabled = r.requiredBool("isLowDataModeEnabled"),
          .isLowResolutionEnabled = r.optionalBool("isLowResolutionEnabled")};
}

}  // namespace quilo
