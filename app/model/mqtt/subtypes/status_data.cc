/*
 * Converts the status records of a child unit between JSON objects and typed fields. Required keys
 * are always written, and optional ones go through `putOptional`, which skips unset values. Texts
 * for activity, battery, connectivity and motion become enums through tolerant readers, so an
 * unrecognised text gives a fallback while a missing key still fails. Numbers are taken as
 * received, with no range check in these functions.
 */
#include "model/mqtt/subtypes/status_data.h"

#include "base/json_read.h"

namespace quilo {

using payload_json::putOptional;
using Reader = json_read::Reader;

nlohmann::ordered_json SubjectActivityData::serializeToMap() const { return {{"activity", name(activity)}}; }
SubjectActivityData SubjectActivityData::fromMap(const nlohmann::json& map) {
  // A text such as `asleep` matches no name and gives `ActiveState::unknown`, so `serializeToMap`
  // would then write `unknown`, not the received text.
  return {.activity = activeStateFromText(Reader(map, "SubjectActivityData").requiredString("activity"))};
}

nlohmann::ordered_json AudioLevelData::serializeToMap() const { return {{"audioLevel", audioLevel}}; }
AudioLevelData AudioLevelData::fromMap(const nlohmann::json& map) {
  return {.audioLevel = Reader(map, "AudioLevelData").requiredInt("audioLevel")};
}

nlohmann::ordered_json TorchAvailableData::serializeToMap() const { return {{"available", available}}; }
TorchAvailableData TorchAvailableData::fromMap(const nlohmann::json& map) {
  return {.available = Reader(map, "TorchAvailableData").requiredBool("available")};
}

nlohmann::ordered_json CurrentCameraIdData::serializeToMap() const { return {{"id", id}}; }
CurrentCameraIdData CurrentCameraIdData::fromMap(const nlohmann::json& map) {
  return {.id = Reader(map, "CurrentCameraIdData").requiredString("id")};
}

nlohmann::ordered_json BatteryData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["level"] = level;
  j["state"] = name(state);
  return j;
}
BatteryData BatteryData::fromMap(const nlohmann::json& map) {
  Reader r(map, "BatteryData");
  return {.level = r.requiredInt("level"), .state = batteryStateFromText(r.requiredString("state"))};
}

nlohmann::ordered_json ConnectivityData::serializeToMap() const { return {{"type", name(type)}}; }
ConnectivityData ConnectivityData::fromMap(const nlohmann::json& map) {
  // For example, `5g` gives `fiveG`, and a text outside the table gives `unknown`.
  return {.type = connectivityStateFromText(Reader(map, "ConnectivityData").requiredString("type"))};
}

nlohmann::ordered_json VpnData::serializeToMap() const {
  // Starts as an explicit object because a default `ordered_json` is null: with `vpn` unset,
  // `toJson` would give `null` where it now gives `{}`. Records with a required key do not need
  // this, as the first `j[key]` turns null into an object.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  putOptional(j, "vpn", vpn);
  return j;
}
VpnData VpnData::fromMap(const nlohmann::json& map) { return {.vpn = Reader(map, "VpnData").optionalString("vpn")}; }

nlohmann::ordered_json MotionData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["state"] = name(state);
  putOptional(j, "motionStart", motionStart);
  return j;
}
MotionData MotionData::fromMap(const nlohmann::json& map) {
  Reader r(map, "MotionData");
  // `inMotion` gives `motion`; an unrecognised text gives `off`, yet `motionStart` is still kept
  // if present.
  return {.state = motionStateFromText(r.requiredString("state")), .motionStart = r.optionalDouble("motionStart")};
}

nlohmann::ordered_json AudioAnalysisData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["sound"] = sound;
  putOptional(j, "timestamp", timestamp);
  putOptional(j, "confidence", confidence);
  return j;
}
AudioAnalysisData AudioAnalysisData::fromMap(const nlohmann::json& map) {
  Reader r(map, "AudioAnalysisData");
  return {.sound = r.requiredString("sound"),
          .timestamp = r.optionalDouble("timestamp"),
          .confidence = r.optionalDouble("confidence")};
}

nlohmann::ordered_json SpeakData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["isActive"] = isActive;
  putOptional(j, "deviceId", deviceId);
  return j;
}
// `deviceId` is read independently of `isActive`, so an active report without a device is
// accepted.
SpeakData SpeakData::fromMap(const nlohmann::json& map) {
  Reader r(map, "SpeakData");
  return {.isActive = r.requiredBool("isActive"), .deviceId = r.optionalString("deviceId")};
}

nlohmann::ordered_json VideoPlaybackData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["isActive"] = isActive;
  putOptional(j, "deviceId", deviceId);
  return j;
}
// Reads the same JSON shape as `SpeakData::fromMap`; only the record type and the name given to
// the reader differ.
VideoPlaybackData VideoPlaybackData::fromMap(const nlohmann::json& map) {
  Reader r(map, "VideoPlaybackData");
  return {.isActive = r.requiredBool("isActive"), .deviceId = r.optionalString("deviceId")};
}

nlohmann::ordered_json LullabyData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["volume"] = volume;
  putOptional(j, "lullabyUuid", lullabyUuid);
  putOptional(j, "state", state);
  return j;
}
LullabyData LullabyData::fromMap(const nlohmann::json& map) {
  Reader r(map, "LullabyData");
  // Only the volume is required, so a report may carry a volume with neither a lullaby nor a
  // state.
  return {.volume = r.requiredDouble("volume"),
          .lullabyUuid = r.optionalString("lullabyUuid"),
          .state = r.optionalString("state")};
}

nlohmann::ordered_json CameraServerData::serializeToMap() const {
  nlohmann::ordered_json j;
  j["isOn"] = isOn;
  putOptional(j, "url", url);
  return j;
}
CameraServerData CameraServerData::fromMap(const nlohmann::json& map) {
  Reader r(map, "CameraServerData");
  // `isOn` set to true with no `url` is accepted, so callers have to test the optional before
  // using it.
  return {.isOn = r.requiredBool("isOn"), .url = r.optionalString("url")};
}

}  // namespace quilo
