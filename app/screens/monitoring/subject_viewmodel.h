// One monitored baby's view-model: it creates and feeds the baby's MasterSubject, keeps the
// baby's screen switches, counts the monitoring and activity times and finds what the child
// unit can do.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"
#include "base/glib_source.h"
#include "base/observable.h"
#include "base/task.h"
#include "model/monitoring/monitoring_states.h"
#include "screens/monitoring/link_quality.h"
#include "screens/monitoring/master_subject.h"

namespace quilo {

class DeviceDiscoverer;
class DeviceRepository;
class KeyValueStore;
class MqttProvider;
class MqttSettingsRepository;
class SubjectNotificationsRepository;
class UserRepository;

// Whether a dotted version is at least `minimum`, comparing the numbers from the left. A missing
// version, a part that is not a number, or fewer parts than the minimum's give false.
bool isAtLeastVersion(const std::optional<std::string>& version, const std::string& minimum);

class SubjectViewmodel : public BaseViewModel,
                         public AutoCancelSubscriptionMixin,
                         public std::enable_shared_from_this<SubjectViewmodel> {
 public:
  // Child units announcing this core version or later take the combined save-mode message.
  static constexpr const char* kSaveModeCoreVersion = "1.1.0";

  struct Dependencies {
    std::shared_ptr<UserRepository> user;
    std::shared_ptr<MqttSettingsRepository> mqttSettings;
    std::shared_ptr<DeviceDiscoverer> discoverer;
    std::shared_ptr<DeviceRepository> devices;
    std::shared_ptr<SubjectNotificationsRepository> notifications;
    std::shared_ptr<KeyValueStore> preferences;
    std::shared_ptr<MqttProvider> provider;                             // the process-wide broker connection when null
    std::chrono::milliseconds tick = std::chrono::seconds(1);           // one second of both counters
    std::chrono::milliseconds qualityPeriod = std::chrono::seconds(2);  // between looks at the link's figures
    std::chrono::milliseconds qualityLogPeriod = std::chrono::minutes(1);
    static Dependencies fromRegistry();
  };

  // Creates the master subject, starts the monitoring-time timer and loads in the background.
  static std::shared_ptr<SubjectViewmodel> create(std::string subjectId,
                                                  Dependencies dependencies = Dependencies::fromRegistry());
  ~SubjectViewmodel() override;

  const std::string& subjectId() const { return subjectId_; }
  const std::shared_ptr<MasterSubject>& masterSubject() const { return masterSubject_; }

  const Observable<SubjectUiState>& subjectUiState() const { return subjectUiState_; }
  const Observable<VideoState>& videoState() const { return videoState_; }
  const Observable<std::string>& monitoringTimeMinutes() const { return monitoringTimeMinutes_; }
  const Observable<std::int64_t>& monitoringTime() const { return monitoringTime_; }
  const Observable<std::int64_t>& subjectActivityTime() const { return subjectActivityTime_; }
  const Observable<bool>& isVideoOn() const { return isVideoOn_; }
  const Observable<bool>& isTalking() const { return isTalking_; }
  const Observable<bool>& isTalkingWithVideo() const { return isTalkingWithVideo_; }
  const Observable<bool>& isMuted() const { return isMuted_; }
  // The media link's quality, looked at every few seconds while the link is up.
  const Observable<LinkQuality>& linkQuality() const { return linkQuality_; }

  void switchVideoOn(bool on);
  void switchMute(bool muted);
  void switchTalk(bool on);
  void switchTalkWithVideoOn(bool on);
  void switchCamera();
  void switchTorch(bool on);
  void switchMotionDetection(bool on);
  void stopMonitoring();

  // The discovered child unit that films that baby.
  std::optional<std::string> deviceIdForSubject(const std::string& subjectId) const;

  // True once the background loading has handed the settings to the master subject.
  bool loaded() const { return loaded_; }
  bool isDisposed() const { return disposed_; }
  void dispose() override;

 private:
  SubjectViewmodel(std::string subjectId, Dependencies dependencies);
  void start();
  Task<void> load();
  Task<void> loadCapabilities(std::string deviceId);
  void followActivity();
  void followSlaveDevice();
  void tickMonitoringTime();
  void sampleLinkQuality();
  void linkQualitySampled(const LinkQuality& quality);
  void publishVideoState();
  void publishUiState();

  std::string subjectId_;
  Dependencies deps_;
  std::shared_ptr<MasterSubject> masterSubject_;
  std::string groupId_;

  Observable<std::int64_t> subjectActivityTime_{std::int64_t{0}};
  Observable<std::int64_t> monitoringTime_{std::int64_t{0}};
  Observable<std::string> monitoringTimeMinutes_;
  Observable<bool> isVideoOn_{false};
  Observable<bool> isTalking_{false};
  Observable<bool> isTalkingWithVideo_{false};
  Observable<bool> isMuted_{false};
  Observable<VideoState> videoState_{VideoState::makeDefault()};
  Observable<SubjectUiState> subjectUiState_;
  Observable<LinkQuality> linkQuality_{LinkQuality{}};
  LinkQualityMeter qualityMeter_;
  std::chrono::steady_clock::time_point lastQualityLog_{};

  SourceId monitoringTimer_;
  SourceId activityTimer_;
  SourceId qualityTimer_;
  bool loaded_ = false;
  bool disposed_ = false;
};

}  // namespace quilo
