// In-app states of a monitored baby that never cross the wire, and the monitoring layout.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "model/device/camera_orientation.h"
#include "model/mqtt/subtypes/state_enums.h"
#include "model/subject/api_subject.h"

namespace quilo {

// The media link to the child unit as the screens show it.
enum class ConnectionStatus { connecting, connected, disconnected };

enum class VideoQuality { basic, hd };

// The baby's alert switches. The first four travel to the child unit; motionDetected stays here.
struct Notifications {
  bool unpluggedFromBatteryCharging = true;
  bool batteryLowLevel = true;
  bool childDisconnect = true;
  bool childAwake = true;
  bool motionDetected = true;
  bool operator==(const Notifications&) const = default;
};

struct Battery {
  std::int64_t level = 0;  // percent
  BatteryState state = BatteryState::unknown;
  bool operator==(const Battery&) const = default;
};

struct MotionDetectionSettings {
  bool enable = false;
  bool isSavingVideoEnabled = false;
  bool isMotionSirenEnabled = false;
  MotionDetectionIntensity motionDetectionIntensity = MotionDetectionIntensity::medium;
  bool operator==(const MotionDetectionSettings&) const = default;
};

struct CameraState {
  CameraOrientation cameraOrientation = CameraOrientation::front;
  bool canSwitchCamera = false;
  bool operator==(const CameraState&) const = default;
};

struct VideoState {
  bool isVideoOn = false;
  bool isTalking = false;
  bool isTalkingWithVideo = false;
  static VideoState makeDefault() { return {}; }
  bool operator==(const VideoState&) const = default;
};

struct SubjectUiState {
  ConnectionStatus connectionStatus = ConnectionStatus::connecting;
  ActiveState activeState = ActiveState::unknown;
  VideoState videoState;
  bool isConnecting = false;  // the peer connection is in its connecting state
  bool operator==(const SubjectUiState&) const = default;
};

// The monitoring screen's layout: several babies side by side, or one full-screen.
struct SubjectsGridState {
  std::vector<ApiSubject> subjects;
  bool operator==(const SubjectsGridState&) const = default;
};
struct SingleSubjectState {
  ApiSubject subject;
  bool hasMultipleSubjects = false;
  bool operator==(const SingleSubjectState&) const = default;
};
using ScreenState = std::variant<SubjectsGridState, SingleSubjectState>;

// One baby full-screen whenever exactly one is monitored or one is selected; otherwise the grid.
ScreenState screenStateFor(const std::vector<ApiSubject>& subjects, const std::optional<ApiSubject>& selected);

}  // namespace quilo
