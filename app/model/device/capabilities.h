// What a child unit can do; child units publish it as a JSON text in their device record.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/device/camera.h"

namespace quilo {

struct Capabilities {
  std::vector<Camera> cameras;
  std::vector<std::string> codecs;  // a set: written and read without repeats, first occurrence kept
  bool isMotionDetectionSupported = false;
  bool isMotionRecordingSupported = false;
  bool isMotionSirenSupported = false;
  bool isPlaybackSupported = false;
  bool isAudioAnalysisSupported = false;

  bool operator==(const Capabilities&) const = default;

  nlohmann::ordered_json toJson() const;
  static Capabilities fromMap(const nlohmann::json& map);
  static Capabilities fromJson(const std::string& text);
};

}  // namespace quilo
