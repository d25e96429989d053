// The parent station's live picture of one monitored baby: it finds the child unit that films
// the baby, owns the baby's messenger and the media link to that unit, follows the unit's status
// reports and sends it commands. Commands are optimistic: the local value changes at once and
// the unit's next report overwrites it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/auto_cancel_subscription_mixin.h"
#include "core/mqtt/messenger.h"
#include "core/mqtt/mqtt_provider.h"
#include "core/mqtt/mqtt_settings.h"
#include "core/webrtc/peer_connection.h"
#include "model/mqtt/base_message.h"
#include "model/mqtt/subtypes/control_data.h"
#include "plugin_api/webrtc_engine.h"
#include "screens/monitoring/base_subject.h"

namespace quilo {

class AppLocalizations;
class KeyValueStore;

// The line shown under a baby's name: the activity while connected, else the link's state.
std::string_view getStatusText(ConnectionStatus status, ActiveState activity, const AppLocalizations& texts);

// A level in decibels as a percentage of the meter: -20 dB is full, -90 dB empty.
int audioLevelPercentage(std::int64_t decibels);

class MasterSubject : public BaseSubject,
                      public AutoCancelSubscriptionMixin,
                      public std::enable_shared_from_this<MasterSubject> {
 public:
  using DeviceIdForSubject = std::function<std::optional<std::string>(const std::string& subjectId)>;

  // `preferences` and `provider` default to the registered store and the process-wide broker
  // connection. Must be called on the main loop (the renderers are made there).
  static std::shared_ptr<MasterSubject> create(std::shared_ptr<KeyValueStore> preferences = nullptr,
                                               std::shared_ptr<MqttProvider> provider = nullptr);
  ~MasterSubject() override;

  void setSettings(const MqttSettings& settings);
  void setCameras(std::vector<Camera> cameras);
  void updateCapabilities(Capabilities capabilities);
  void updateSupportsSaveMode(bool supported);
  void updateActiveState(ActiveState state);
  void setDeviceIdForSubject(DeviceIdForSubject lookup) { deviceIdForSubject_ = std::move(lookup); }

  void startListening(bool on);
  void startWatchingVideo(bool on);
  void startTalking(bool on);
  void startSendingVideo(bool on);

  void switchCamera() override;
  void updateTorch(std::int64_t value) override;
  void updateMotionDetection(bool on) override;
  void updateMotionDetectionIntensity(MotionDetectionIntensity intensity) override;
  void updateMotionDetectionRecordSettings(bool on) override;
  void updateNotificationsSettings(const Notifications& notifications) override;
  void updateNotificationVideoRecorded(bool on) override;
  void updateLowDataMode(bool on) override;
  void updatePowerSaveMode(bool on) override;
  void updateVideoQuality(VideoQuality quality) override;
  void updateAudioAnalysis(bool on) override;
  void updateAudioThreshold(std::int64_t value) override;

  void initiatePeerConnection(const std::string& deviceId);
  void stopPeerConnection();
  void dispose();

  // Every message of the subscribed types; public for the messenger's callback.
  void messageReceived(const AnyMessage& message);

  const plugin_api::webrtc::RendererPtr& localRenderer() const { return localRenderer_; }
  const plugin_api::webrtc::RendererPtr& remoteRenderer() const { return remoteRenderer_; }
  const std::shared_ptr<Messenger>& messenger() const { return messenger_; }
  const std::shared_ptr<PeerConnection>& peerConnection() const { return peerConnection_; }
  const std::optional<MqttSettings>& settings() const { return settings_; }
  bool disposed() const { return disposed_; }

 private:
  MasterSubject(std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<MqttProvider> provider);

  std::string notificationVideoRecordedStorageKey() const;
  void load();
  void subscribe(CoreMessageType type);
  void onBrokerState(MqttConnectionState state);
  void onPeerState(plugin_api::webrtc::PeerConnectionState state);
  void connectionDidConnect();

  void statusMessageReceived(const StatusMessage& message);
  void applyStatus(StatusMessageSubtype subtype, const nlohmann::json& payload);
  void applyAudioLevel(std::int64_t decibels);
  void applyCurrentCameraId(const std::string& id);
  void infoMessageReceived(const InfoMessage& message);
  void rtcMessageReceived(const RtcMessage& message);
  void checkSlaveDeviceId(const std::string& sender);
  bool mayFilmThisBaby(const std::string& deviceId) const;
  bool isLinked() const { return slaveDeviceId_.value().value_or(std::nullopt).has_value(); }

  // Published through the baby's messenger; without one (no settings yet) nothing is sent.
  template <typename Payload>
  void sendControl(ControlMessageSubtype subtype, const Payload& payload) {
    if (messenger_) messenger_->publish(ControlMessage::outgoing(subtype, ownDeviceId_, payload));
  }
  void sendMotionSettings();
  void publishSaveModeUpdate();
  void publishCameraState();

  std::shared_ptr<KeyValueStore> preferences_;
  std::shared_ptr<MqttProvider> provider_;
  std::optional<MqttSettings> settings_;
  std::string ownDeviceId_;
  std::shared_ptr<Messenger> messenger_;
  std::shared_ptr<PeerConnection> peerConnection_;
  DeviceIdForSubject deviceIdForSubject_;
  plugin_api::webrtc::RendererPtr localRenderer_;
  plugin_api::webrtc::RendererPtr remoteRenderer_;
  std::shared_ptr<std::vector<int>> audioLevels_ = std::make_shared<std::vector<int>>();
  Subscription brokerState_;
  Subscription peerState_;
  // The media switches last asked for; applied whenever the link (re)connects.
  bool pendingWatchVideo_ = false;
  bool pendingTalk_ = false;
  bool pendingSendVideo_ = false;
  bool disposed_ = false;
};

}  // namespace quilo
