// Command payloads sent to a child unit; several of them also come back in status reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/mqtt/subtypes/base_message_data.h"
#include "model/mqtt/subtypes/state_enums.h"

namespace quilo {

struct CallToMonitorData : BaseMessageData {
  std::string subjectId;
  std::string deviceId;
  QUILO_PAYLOAD_RECORD(CallToMonitorData)
};

// Has the same JSON shape as `AudioAnalysisSettingsData`, a lone `enable` key; only the `fromMap`
// chosen tells the two apart.
struct EnableData : BaseMessageData {
  bool enable = false;
  QUILO_PAYLOAD_RECORD(EnableData)
};

// The orientation's name ("front", "back", "other").
struct SwapCameraControlData : BaseMessageData {
  // Kept as text and not checked against the three names, so code using this field must be ready
  // for other values.
  std::string deviceCameraOrientation;
  QUILO_PAYLOAD_RECORD(SwapCameraControlData)
};

struct SnapshotData : BaseMessageData {
  std::string subjectId;
  QUILO_PAYLOAD_RECORD(SnapshotData)
};

struct TorchData : BaseMessageData {
  std::int64_t value = 0;
  QUILO_PAYLOAD_RECORD(TorchData)
};

// The type name and the key differ in spelling: the JSON uses `audioThreshold`.
struct AudioTresholdData : BaseMessageData {
  std::int64_t audioThreshold = 0;
  QUILO_PAYLOAD_RECORD(AudioTresholdData)
};

struct AudioAnalysisSettingsData : BaseMessageData {
  bool enable = false;
  QUILO_PAYLOAD_RECORD(AudioAnalysisSettingsData)
};

// The false defaults serve records built in code; `fromMap` requires all four keys and does not
// fall back to them.
struct NotificationsSettingsData : BaseMessageData {
  bool batteryCharging = false;
  bool batteryLowLevel = false;
  bool childDisconnect = false;
  bool childAwake = false;
  QUILO_PAYLOAD_RECORD(NotificationsSettingsData)
};

// Absent switches read as off and an absent intensity as medium; absent keys are not written.
struct MotionDetectionSettingsData : BaseMessageData {
  bool enable = false;
  // Unset and false differ on the wire and in `==`, though `savingVideoEnabled()` gives false for
  // both.
  std::optional<bool> isSavingVideoEnabled;
  std::optional<bool> isMotionSirenEnabled;
  std::optional<MotionDetectionIntensity> motionDetectionIntensity;

  bool savingVideoEnabled() const { return isSavingVideoEnabled.value_or(false); }
  bool motionSirenEnabled() const { return isMotionSirenEnabled.value_or(false); }
  // Applies the default on use only; the field stays empty, so a record read without an intensity
  // is written back without one.
  MotionDetectionIntensity intensity() const {
    return motionDetectionIntensity.value_or(MotionDetectionIntensity::medium);
  }
  QUILO_PAYLOAD_RECORD(MotionDetectionSettingsData)
};

struct SaveModeData : BaseMessageData {
  bool isPowerSaveModeEnabled = false;
  bool isLowDataModeEnabled = false;
  std::optional<bool> isLowResolutionEnabled;
  QUILO_PAYLOAD_RECORD(SaveModeData)
};

}  // namespace quilo
