/*
 * Converts a child unit's capabilities between struct, JSON object and JSON text. Cameras are
 * converted one by one through Camera, and codecs are treated as a set in both directions.
 */
#include "model/device/capabilities.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json Capabilities::toJson() const {
  nlohmann::ordered_json j;
  j["cameras"] = json_read::recordList(cameras);
  // The vector itself may hold repeats, which are dropped just in the output: a, b, a is written
  // as a, b. Such a record then differs from its own copy read back.
  j["codecs"] = json_read::withoutRepeats(codecs);
  j["isMotionDetectionSupported"] = isMotionDetectionSupported;
  j["isMotionRecordingSupported"] = isMotionRecordingSupported;
  j["isMotionSirenSupported"] = isMotionSirenSupported;
  j["isPlaybackSupported"] = isPlaybackSupported;
  j["isAudioAnalysisSupported"] = isAudioAnalysisSupported;
  return j;
}

Capabilities Capabilities::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "Capabilities");
  return Capabilities{
      .cameras = r.requiredRecordList<Camera>("cameras"),
      .codecs = r.requiredStringSet("codecs"),
      .isMotionDetectionSupported = r.requiredBool("isMotionDetectionSupported"),
      .isMotionRecordingSupported = r.requiredBool("isMotionRecordingSupported"),
      .isMotionSirenSupported = r.requiredBool("isMotionSirenSupported"),
      .isPlaybackSupported = r.requiredBool("isPlaybackSupported"),
      .isAudioAnalysisSupported = r.requiredBool("isAudioAnalysisSupported"),
  };
}

// The entry for text; DeviceResponse::capabilitiesObject decodes its string through it.
Capabilities Capabilities::fromJson(const std::string& text) {
  return fromMap(json_read::parseJsonText(text, "Capabilities"));
}

}  // namespace quilo
