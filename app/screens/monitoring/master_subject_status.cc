// A monitored baby's status reports: each subtype moves its observable.
#include <algorithm>

#include "model/mqtt/subtypes/control_data.h"
#include "model/mqtt/subtypes/status_data.h"
#include "screens/monitoring/master_subject.h"

namespace quilo {

// Parses the payload with the data type that belongs to the subtype and overwrites the local
// value, including one a command has just set. Nothing here calls sendControl, so a report is not
// answered with a command.
void MasterSubject::applyStatus(StatusMessageSubtype subtype, const nlohmann::json& payload) {
  using S = StatusMessageSubtype;
  switch (subtype) {
    case S::state: activeState_.set(SubjectActivityData::fromMap(payload).activity); break;
    case S::audioLevel: applyAudioLevel(AudioLevelData::fromMap(payload).audioLevel); break;
    case S::audioThreshold: audioThreshold_.set(AudioTresholdData::fromMap(payload).audioThreshold); break;
    case S::torch: torchBrightness_.set(TorchData::fromMap(payload).value); break;
    case S::torchAvailable: isTorchAvailable_.set(TorchAvailableData::fromMap(payload).available); break;
    case S::currentCameraId: applyCurrentCameraId(CurrentCameraIdData::fromMap(payload).id); break;
    case S::battery: {
      const auto battery = BatteryData::fromMap(payload);
      batteryState_.set(Battery{battery.level, battery.state});
      break;
    }
    case S::notificationsSettings: {
      const auto reported = NotificationsSettingsData::fromMap(payload);
      // The report carries four switches only. Starting from the current record keeps
      // motionDetected, which a freshly built record would reset on each report.
      auto settings = currentNotificationsSettings();  // motionDetected lives only here
      settings.unpluggedFromBatteryCharging = reported.batteryCharging;
      settings.batteryLowLevel = reported.batteryLowLevel;
      settings.childDisconnect = reported.childDisconnect;
      settings.childAwake = reported.childAwake;
      notificationsSettings_.set(settings);
      break;
    }
    case S::motionDetectionSettings: {
      const auto reported = MotionDetectionSettingsData::fromMap(payload);
      // Here the report covers all four fields, so the record is rebuilt instead of merged.
      motionDetectionSettings_.set(MotionDetectionSettings{reported.enable, reported.savingVideoEnabled(),
                                                           reported.motionSirenEnabled(), reported.intensity()});
      break;
    }
    case S::audioAnalysisSettings:
      isAudioAnalysisEnabled_.set(AudioAnalysisSettingsData::fromMap(payload).enable);
      break;
    case S::connectivity: connectivityState_.set(ConnectivityData::fromMap(payload).type); break;
    case S::speak: speakData_.set(SpeakData::fromMap(payload)); break;
    case S::saveMode: {
      // The low-resolution flag is the child's own; video quality stays the user's choice.
      const auto mode = SaveModeData::fromMap(payload);
      isLowDataModeEnabled_.set(mode.isLowDataModeEnabled);
      isPowerSaveModeEnabled_.set(mode.isPowerSaveModeEnabled);
      break;
    }
    // These subtypes change nothing here. They are listed instead of covered by a default label so
    // that a compiler's switch warning can point out a newly added subtype.
    case S::vpn:
    case S::motion:
    case S::audioAnalysis:
    case S::videoPlayback:
    case S::lullaby:
    case S::cameraServer:
    case S::playback: break;
  }
}

// The history holds percentages, not decibels. The level is appended before the set because
// listeners read the last element as the newest level.
void MasterSubject::applyAudioLevel(std::int64_t decibels) {
  audioLevels_->push_back(audioLevelPercentage(decibels));
  audioLevelHistory_.set(audioLevels_);
}

// Turns the reported camera id into an orientation by way of the known cameras. The orientation
// stays as it was when no camera list has arrived, when the id is not in it, or when the camera's
// orientation name is not recognised.
void MasterSubject::applyCurrentCameraId(const std::string& id) {
  const auto& cameras = cameras_.value();
  if (!cameras) return;
  auto camera = std::find_if(cameras->begin(), cameras->end(), [&](const Camera& c) { return c.id == id; });
  if (camera == cameras->end()) return;
  auto orientation = camera_orientation::fromName(camera->orientation);
  if (!orientation) return;
  cameraOrientation_.set(*orientation);
  // Only the local state is published: the child unit already uses this camera, so no switch
  // command goes out.
  publishCameraState();
}

}  // namespace quilo
