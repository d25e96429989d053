// A monitored baby as the screens and the monitoring settings see it: its latest reported
// state as observables, and the commands the parent station can give its child unit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/observable.h"
#include "model/device/camera.h"
#include "model/device/capabilities.h"
#include "model/monitoring/monitoring_states.h"
#include "model/mqtt/subtypes/state_enums.h"
#include "model/mqtt/subtypes/status_data.h"

namespace quilo {

// Shared so that appends do not copy the whole history into every listener.
using AudioLevelHistory = std::shared_ptr<const std::vector<int>>;

// Holds the state and leaves the behaviour to subclasses: they set the protected observables and
// implement the commands, while screens get read-only references and can change something only
// through an update method. Nothing in this class links one observable to another, so a subclass
// has to keep related ones in step itself.
class BaseSubject {
 public:
  // Virtual, so that a subclass can be destroyed through a BaseSubject pointer.
  virtual ~BaseSubject() = default;

  // The accessors return references to members, so a listener or a stored reference must not
  // outlive the subject's own use of them. Being const, they let outside code watch but not set.
  const Observable<std::optional<std::string>>& slaveDeviceId() const { return slaveDeviceId_; }
  const Observable<ConnectionStatus>& connectionStatus() const { return connectionStatus_; }
  const Observable<bool>& isPeerConnecting() const { return isPeerConnecting_; }
  const Observable<ConnectivityState>& connectivityState() const { return connectivityState_; }
  const Observable<Battery>& batteryState() const { return batteryState_; }
  const Observable<ActiveState>& activeState() const { return activeState_; }
  const Observable<CameraOrientation>& cameraOrientation() const { return cameraOrientation_; }
  const Observable<std::vector<Camera>>& cameras() const { return cameras_; }
  const Observable<std::optional<Capabilities>>& capabilities() const { return capabilities_; }
  const Observable<std::int64_t>& torchBrightness() const { return torchBrightness_; }
  const Observable<bool>& isTorchAvailable() const { return isTorchAvailable_; }
  const Observable<MotionDetectionSettings>& motionDetectionSettings() const { return motionDetectionSettings_; }
  const Observable<VideoQuality>& videoQuality() const { return videoQuality_; }
  const Observable<std::int64_t>& audioThreshold() const { return audioThreshold_; }
  // The vector is const behind the pointer, so a new level is published as a new pointer and not
  // added to the vector a listener holds.
  const Observable<AudioLevelHistory>& audioLevelHistory() const { return audioLevelHistory_; }
  const Observable<Notifications>& notificationsSettings() const { return notificationsSettings_; }
  const Observable<bool>& notificationVideoRecorded() const { return notificationVideoRecorded_; }
  const Observable<bool>& isPowerSaveModeEnabled() const { return isPowerSaveModeEnabled_; }
  const Observable<bool>& isLowDataModeEnabled() const { return isLowDataModeEnabled_; }
  const Observable<bool>& isAudioAnalysisEnabled() const { return isAudioAnalysisEnabled_; }
  const Observable<bool>& supportsSaveMode() const { return supportsSaveMode_; }
  const Observable<std::optional<SpeakData>>& speakData() const { return speakData_; }
  const Observable<bool>& isWatchingVideo() const { return isWatchingVideo_; }
  const Observable<bool>& isListening() const { return isListening_; }
  const Observable<bool>& isTalking() const { return isTalking_; }
  const Observable<bool>& isSendingVideo() const { return isSendingVideo_; }
  // The orientation with whether there is another camera to switch to.
  const Observable<CameraState>& cameraState() const { return cameraState_; }

  // Dereferencing is allowed because notificationsSettings_ is given a value where it is declared.
  // The same holds for torchBrightness_ below; an accessor like these for cameras_ or
  // capabilities_ would first have to check that there is a value.
  Notifications currentNotificationsSettings() const { return *notificationsSettings_.value(); }
  std::int64_t torchBrightnessValue() const { return *torchBrightness_.value(); }

  // The commands return nothing, so the caller learns no outcome from the call itself; a change of
  // state becomes visible through the observables.
  virtual void switchCamera() = 0;
  virtual void updateTorch(std::int64_t value) = 0;
  virtual void updateMotionDetection(bool on) = 0;
  virtual void updateMotionDetectionIntensity(MotionDetectionIntensity intensity) = 0;
  virtual void updateMotionDetectionRecordSettings(bool on) = 0;
  // Takes the whole settings object, so to change one field a caller starts from
  // currentNotificationsSettings() and passes the altered copy, or the other fields are
  // overwritten too.
  virtual void updateNotificationsSettings(const Notifications& notifications) = 0;
  virtual void updateNotificationVideoRecorded(bool on) = 0;
  virtual void updateLowDataMode(bool on) = 0;
  virtual void updatePowerSaveMode(bool on) = 0;
  virtual void updateVideoQuality(VideoQuality quality) = 0;
  virtual void updateAudioAnalysis(bool on) = 0;
  virtual void updateAudioThreshold(std::int64_t value) = 0;

 protected:
  // Closes every observable; later values are dropped.
  void closeObservables();

  // The initial values are what a screen sees before the child unit has reported. Here an explicit
  // nullopt is the first value, so "no child unit" is itself a state that can be shown. An
  // observable added to this list also has to be closed in closeObservables().
  Observable<std::optional<std::string>> slaveDeviceId_{std::nullopt};
  // Starts as connecting, so a new subject does not look disconnected before its first attempt has
  // ended.
  Observable<ConnectionStatus> connectionStatus_{ConnectionStatus::connecting};
  Observable<bool> isPeerConnecting_{false};
  Observable<ConnectivityState> connectivityState_{ConnectivityState::unknown};
  Observable<Battery> batteryState_{Battery{}};
  Observable<ActiveState> activeState_{ActiveState::unknown};
  Observable<CameraOrientation> cameraOrientation_{CameraOrientation::front};
  // Declared without a first value, as is capabilities_, so that "not reported yet" stays distinct
  // from an empty camera list.
  Observable<std::vector<Camera>> cameras_;
  Observable<std::optional<Capabilities>> capabilities_;
  Observable<std::int64_t> torchBrightness_{std::int64_t{0}};
  Observable<bool> isTorchAvailable_{false};
  Observable<MotionDetectionSettings> motionDetectionSettings_{MotionDetectionSettings{}};
  Observable<VideoQuality> videoQuality_{VideoQuality::hd};
  // The threshold in force until a subclass sets another.
  Observable<std::int64_t> audioThreshold_{60};
  // Starts with an empty vector and not a null pointer, so the first value can be dereferenced
  // without a check.
  Observable<AudioLevelHistory> audioLevelHistory_{std::make_shared<const std::vector<int>>()};
  Observable<Notifications> notificationsSettings_{Notifications{}};
  // The one switch in this group that starts on; the other bool observables start false.
  Observable<bool> notificationVideoRecorded_{true};
  Observable<bool> isPowerSaveModeEnabled_{false};
  Observable<bool> isLowDataModeEnabled_{false};
  Observable<bool> isAudioAnalysisEnabled_{false};
  Observable<bool> supportsSaveMode_{false};
  Observable<std::optional<SpeakData>> speakData_{std::nullopt};
  Observable<bool> isWatchingVideo_{false};
  Observable<bool> isListening_{false};
  Observable<bool> isTalking_{false};
  Observable<bool> isSendingVideo_{false};
  // Carries the orientation a second time, next to cameraOrientation_. A subclass that changes the
  // orientation or the list of cameras has to set this one as well, or the switch button works
  // from old state.
  Observable<CameraState> cameraState_{CameraState{}};
};

}  // namespace quilo
