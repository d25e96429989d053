// Status reports of a child unit about one monitored baby (read by this program).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/mqtt/subtypes/base_message_data.h"
#include "model/mqtt/subtypes/control_data.h"
#include "model/mqtt/subtypes/state_enums.h"

namespace quilo {

struct SubjectActivityData : BaseMessageData {
  ActiveState activity = ActiveState::unknown;
  QUILO_PAYLOAD_RECORD(SubjectActivityData)
};

struct AudioLevelData : BaseMessageData {
  std::int64_t audioLevel = 0;
  QUILO_PAYLOAD_RECORD(AudioLevelData)
};

struct TorchAvailableData : BaseMessageData {
  bool available = false;
  QUILO_PAYLOAD_RECORD(TorchAvailableData)
};

struct CurrentCameraIdData : BaseMessageData {
  std::string id;
  QUILO_PAYLOAD_RECORD(CurrentCameraIdData)
};

// A default record holds level 0 with state `unknown`, so a level of 0 alone does not prove a
// received reading.
struct BatteryData : BaseMessageData {
  std::int64_t level = 0;
  BatteryState state = BatteryState::unknown;
  QUILO_PAYLOAD_RECORD(BatteryData)
};

struct ConnectivityData : BaseMessageData {
  ConnectivityState type = ConnectivityState::unknown;
  QUILO_PAYLOAD_RECORD(ConnectivityData)
};

// The single field is optional, so an empty object is a complete and valid report.
struct VpnData : BaseMessageData {
  std::optional<std::string> vpn;
  QUILO_PAYLOAD_RECORD(VpnData)
};

struct MotionData : BaseMessageData {
  // Also the value for unrecognised texts, so `off` does not prove that detection was reported
  // off.
  MotionState state = MotionState::off;
  std::optional<double> motionStart;
  QUILO_PAYLOAD_RECORD(MotionData)
};

// `sound` is free text, passed on without a check against known names; `==` compares the two
// numbers exactly, with no tolerance.
struct AudioAnalysisData : BaseMessageData {
  std::string sound;
  std::optional<double> timestamp;
  std::optional<double> confidence;
  QUILO_PAYLOAD_RECORD(AudioAnalysisData)
};

struct SpeakData : BaseMessageData {
  bool isActive = false;
  std::optional<std::string> deviceId;
  QUILO_PAYLOAD_RECORD(SpeakData)
};

struct VideoPlaybackData : BaseMessageData {
  bool isActive = false;
  std::optional<std::string> deviceId;
  QUILO_PAYLOAD_RECORD(VideoPlaybackData)
};

struct LullabyData : BaseMessageData {
  double volume = 0;
  std::optional<std::string> lullabyUuid;
  // Plain text, unlike the `state` of `BatteryData` and `MotionData`, so no fallback is applied to
  // it.
  std::optional<std::string> state;
  QUILO_PAYLOAD_RECORD(LullabyData)
};

struct CameraServerData : BaseMessageData {
  bool isOn = false;
  // Unset and empty are different: an empty text is written, an unset one leaves out the key.
  std::optional<std::string> url;
  QUILO_PAYLOAD_RECORD(CameraServerData)
};

}  // namespace quilo
