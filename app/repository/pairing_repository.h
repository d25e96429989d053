// Pairing two devices into one account group with a five-digit code: the producer asks the
// backend for a code and answers requests; the consumer consumes a code and asks over the
// group's pairing topic until the producer's user accepts or declines.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/glib_source.h"
#include "base/observable.h"
#include "base/result.h"
#include "core/mqtt/messenger.h"
#include "core/mqtt/mqtt_provider.h"
#include "core/mqtt/mqtt_settings.h"
#include "model/mqtt/subtypes/pairing_data.h"
#include "model/pairing/pairing_code_response.h"

namespace quilo {

class DeviceRepository;
class HttpClient;
class KeyValueStore;
class NotificationsRepository;
class UserRepository;

class PairingRepository {
 public:
  virtual ~PairingRepository() = default;

  virtual Task<Result<PairingCodeResponse>> producePairingCode(std::string deviceId,
                                                               std::optional<std::string> groupId) = 0;
  virtual Task<Result<Unit>> startPairingAsProducer() = 0;
  virtual Task<Result<Unit>> startPairingAsConsumer(std::string code) = 0;
  virtual void confirmPairing() = 0;
  virtual void declinePairing() = 0;
  virtual Task<Result<Unit>> stopPairingAsConsumer() = 0;
  virtual Task<Result<Unit>> stopPairingAsProducer() = 0;

  // The request waiting for the producer's user; an empty value clears it. Replays the latest.
  virtual Observable<std::optional<PairingRequest>> pairingRequest() const = 0;
  // The answer the consumer received; an empty value clears it. Replays the latest.
  virtual Observable<std::optional<PairingResponse>> pairingResponse() const = 0;
  // Pairing finished and the code's account is stored as the signed-in user.
  virtual EventChannel<Unit> authEvent() const = 0;
};

class PairingRepositoryImpl : public PairingRepository,
                              public AutoCancelSubscriptionMixin,
                              public std::enable_shared_from_this<PairingRepositoryImpl> {
 public:
  static constexpr const char* kRoleConsumer = "master";
  static constexpr const char* kRoleProducer = "slave";
  static constexpr std::chrono::milliseconds kRequestInterval{2000};

  // Looked up when pairing finishes: the notifications repository is made after this one. It
  // may give null (no push token is handed over then).
  using NotificationsLookup = std::function<std::shared_ptr<NotificationsRepository>()>;

  // `provider` is the connection the pairing messenger uses (the process-wide one when null).
  PairingRepositoryImpl(std::shared_ptr<HttpClient> client, std::shared_ptr<KeyValueStore> store,
                        std::shared_ptr<DeviceRepository> devices, std::shared_ptr<UserRepository> users,
                        NotificationsLookup notifications, std::shared_ptr<MqttSettingsRepository> mqttSettings,
                        std::shared_ptr<MqttProvider> provider = nullptr);
  ~PairingRepositoryImpl() override;

  // How often a consumer repeats its request until answered; tests shorten it.
  void setRequestInterval(std::chrono::milliseconds interval) { requestInterval_ = interval; }

  // POST "pairing_codes/generate"; keeps the code and the whole answer.
  Task<Result<PairingCodeResponse>> producePairingCode(std::string deviceId,
                                                       std::optional<std::string> groupId) override;
  // Fails with MqttDisconnectedException when no code was produced.
  Task<Result<Unit>> startPairingAsProducer() override;
  // POST "pairing_codes/consume", joins the code's group and asks every 2 s until answered.
  Task<Result<Unit>> startPairingAsConsumer(std::string code) override;
  void confirmPairing() override;
  void declinePairing() override;
  Task<Result<Unit>> stopPairingAsConsumer() override;
  // Leaves the pairing topic and deletes the code at the backend.
  Task<Result<Unit>> stopPairingAsProducer() override;

  Observable<std::optional<PairingRequest>> pairingRequest() const override { return pairingRequest_; }
  Observable<std::optional<PairingResponse>> pairingResponse() const override { return pairingResponse_; }
  EventChannel<Unit> authEvent() const override { return authEvent_; }

  const std::optional<std::string>& role() const { return role_; }
  const std::shared_ptr<Messenger>& messenger() const { return messenger_; }
  bool requestTimerRunning() const { return requestTimer_.active(); }

 private:
  Task<void> connect(std::string groupId);
  void onConnectionState(MqttConnectionState state);
  void receive(const AnyMessage& message);
  void receiveAsProducer(const PairingMessage& message);
  void receiveAsConsumer(const PairingMessage& message);
  Task<void> send(PairingMessageSubtype subtype, std::optional<bool> accepted);
  Task<void> finishPairing();
  void leavePairingTopic();
  void startRequestTimer();
  void cancelRequestTimer();

  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<KeyValueStore> store_;
  std::shared_ptr<DeviceRepository> devices_;
  std::shared_ptr<UserRepository> users_;
  NotificationsLookup notifications_;
  std::shared_ptr<MqttSettingsRepository> mqttSettings_;
  std::shared_ptr<MqttProvider> provider_;
  std::chrono::milliseconds requestInterval_ = kRequestInterval;

  std::shared_ptr<Messenger> messenger_;
  std::optional<std::string> role_;
  std::optional<MqttConnectionState> lastState_;
  SourceId requestTimer_;
  std::optional<std::string> pairingCode_;
  std::optional<PairingCodeResponse> codeResponse_;

  Observable<std::optional<PairingRequest>> pairingRequest_;
  Observable<std::optional<PairingResponse>> pairingResponse_;
  EventChannel<Unit> authEvent_;
};

}  // namespace quilo
