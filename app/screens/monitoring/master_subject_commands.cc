// Commands to a monitored baby's child unit: the local value changes first, then one control
// message goes out; no confirmation is awaited.
#include "base/task.h"
#include "database/key_value_store.h"
#include "model/mqtt/subtypes/control_data.h"
#include "screens/monitoring/master_subject.h"

namespace quilo {

// Front becomes back and back becomes front; an orientation that is neither is stored and sent
// unchanged. The current value is dereferenced unchecked, so the observable must already hold one.
void MasterSubject::switchCamera() {
  auto orientation = *cameraOrientation_.value();
  // The two tests must stay one else-if chain: as separate ifs, front would become back and then
  // at once front again.
  if (orientation == CameraOrientation::front) {
    orientation = CameraOrientation::back;
  } else if (orientation == CameraOrientation::back) {
    orientation = CameraOrientation::front;
  }
  cameraOrientation_.set(orientation);
  // Runs after the set, as it does in applyCurrentCameraId, so that it works from the new
  // orientation.
  publishCameraState();
  sendControl(ControlMessageSubtype::nextCamera,
              SwapCameraControlData{.deviceCameraOrientation = std::string(camera_orientation::name(orientation))});
}

void MasterSubject::updateTorch(std::int64_t value) {
  torchBrightness_.set(value);
  sendControl(ControlMessageSubtype::torch, TorchData{.value = value});
}

// Sends all the motion settings from the stored value, whichever one changed. The three callers
// below therefore store their edit first; sending before the set would transmit the old settings.
void MasterSubject::sendMotionSettings() {
  const auto& s = *motionDetectionSettings_.value();
  sendControl(ControlMessageSubtype::motionDetectionSettings,
              MotionDetectionSettingsData{.enable = s.enable,
                                          .isSavingVideoEnabled = s.isSavingVideoEnabled,
                                          .isMotionSirenEnabled = s.isMotionSirenEnabled,
                                          .motionDetectionIntensity = s.motionDetectionIntensity});
}

void MasterSubject::updateMotionDetection(bool on) {
  // A copy of the whole record is edited, so the fields this switch does not concern keep their
  // values in both the observable and the message.
  auto settings = *motionDetectionSettings_.value();
  settings.enable = on;
  motionDetectionSettings_.set(settings);
  sendMotionSettings();
}

void MasterSubject::updateMotionDetectionIntensity(MotionDetectionIntensity intensity) {
  auto settings = *motionDetectionSettings_.value();
  settings.motionDetectionIntensity = intensity;
  motionDetectionSettings_.set(settings);
  sendMotionSettings();
}

void MasterSubject::updateMotionDetectionRecordSettings(bool on) {
  auto settings = *motionDetectionSettings_.value();
  settings.isSavingVideoEnabled = on;
  motionDetectionSettings_.set(settings);
  sendMotionSettings();
}

// The record is stored whole, but only these four switches are sent; motionDetected stays on this
// side.
void MasterSubject::updateNotificationsSettings(const Notifications& n) {
  notificationsSettings_.set(n);
  sendControl(ControlMessageSubtype::notificationsSettings,
              NotificationsSettingsData{.batteryCharging = n.unpluggedFromBatteryCharging,
                                        .batteryLowLevel = n.batteryLowLevel,
                                        .childDisconnect = n.childDisconnect,
                                        .childAwake = n.childAwake});
}

void MasterSubject::updateNotificationVideoRecorded(bool on) {
  notificationVideoRecorded_.set(on);
  // Without a store or settings the switch still changes in memory and is just not saved.
  if (!preferences_ || !settings_) return;
  auto store = preferences_;
  auto key = notificationVideoRecordedStorageKey();
  // Store, key and value are parameters, not captures: a coroutine copies its parameters into its
  // frame, while captures would die with the temporary lambda at the end of this statement. The
  // shared pointer keeps the store alive until the write ends, even if this object has gone.
  spawn([](std::shared_ptr<KeyValueStore> store, std::string key, bool on) -> Task<void> {
    co_await store->setBool(key, on);
  }(std::move(store), std::move(key), on));
}

// Reads the three observables, so each caller sets its own first. With both modes off, choosing
// basic quality sends false, false, true; any other quality sends false for the third flag.
void MasterSubject::publishSaveModeUpdate() {
  sendControl(ControlMessageSubtype::saveMode,
              SaveModeData{.isPowerSaveModeEnabled = *isPowerSaveModeEnabled_.value(),
                           .isLowDataModeEnabled = *isLowDataModeEnabled_.value(),
                           .isLowResolutionEnabled = *videoQuality_.value() == VideoQuality::basic});
}

void MasterSubject::updateLowDataMode(bool on) {
  isLowDataModeEnabled_.set(on);
  publishSaveModeUpdate();
}

void MasterSubject::updatePowerSaveMode(bool on) {
  isPowerSaveModeEnabled_.set(on);
  publishSaveModeUpdate();
}

void MasterSubject::updateVideoQuality(VideoQuality quality) {
  videoQuality_.set(quality);
  publishSaveModeUpdate();
}

void MasterSubject::updateAudioAnalysis(bool on) {
  isAudioAnalysisEnabled_.set(on);
  sendControl(ControlMessageSubtype::audioAnalysisSettings, AudioAnalysisSettingsData{.enable = on});
}

// The value set here can be replaced later by the child unit's own report, which applyStatus
// writes to the same observable.
void MasterSubject::updateAudioThreshold(std::int64_t value) {
  audioThreshold_.set(value);
  sendControl(ControlMessageSubtype::audioThreshold, AudioTresholdData{.audioThreshold = value});
}

}  // namespace quilo
