/*
 * Runs both sides of pairing over HTTP and a shared messaging topic. Producing or consuming a code
 * stores the backend's answer, whose group decides which topic to join; the start methods set the
 * role, connect, and subscribe once the connection is up. Incoming messages are routed by role:
 * the producer shows a request and sends a response, the consumer repeats its request on a timer
 * until a response comes and then acknowledges it. An accepted pairing ends on both sides in the
 * same step, which stores the user from the kept answer and emits the sign-in event.
 */
#include "repository/pairing_repository.h"

#include "base/c_callback_guard.h"
#include "database/key_value_store.h"
#include "model/exceptions.h"
#include "model/pairing/consume_pairing_code_request.h"
#include "model/pairing/generate_pairing_code_request.h"
#include "network/api_client.h"
#include "repository/device_repository.h"
#include "repository/notifications_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {
constexpr const char* kGeneratePath = "quilo2-controller/v1/pairing_codes/generate";
constexpr const char* kConsumePath = "quilo2-controller/v1/pairing_codes/consume";
constexpr const char* kCodesPath = "quilo2-controller/v1/pairing_codes";

// Rethrowing is how the text inside an exception_ptr is reached. The pointer must not be null, so
// call this only with the exception of a failed result.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}
}  // namespace

PairingRepositoryImpl::PairingRepositoryImpl(std::shared_ptr<HttpClient> client, std::shared_ptr<KeyValueStore> store,
                                             std::shared_ptr<DeviceRepository> devices,
                                             std::shared_ptr<UserRepository> users, NotificationsLookup notifications,
                                             std::shared_ptr<MqttSettingsRepository> mqttSettings,
                                             std::shared_ptr<MqttProvider> provider)
    : client_(std::move(client)),
      store_(std::move(store)),
      devices_(std::move(devices)),
      users_(std::move(users)),
      notifications_(std::move(notifications)),
      mqttSettings_(std::move(mqttSettings)),
      provider_(std::move(provider)) {}

PairingRepositoryImpl::~PairingRepositoryImpl() { cancelRequestTimer(); }

Task<Result<PairingCodeResponse>> PairingRepositoryImpl::producePairingCode(std::string deviceId,
                                                                            std::optional<std::string> groupId) {
  // The lambda keeps this object alive until the request is done, because the answer is written to
  // its members.
  auto self = shared_from_this();
  auto work = [self, deviceId, groupId]() -> Task<PairingCodeResponse> {
    GeneratePairingCodeRequest body{deviceId, groupId};
    DioRequest call{Request{RequestMethod::post, kGeneratePath}, RequestBody(body.toJson().dump()), std::nullopt,
                    std::nullopt, withXApiKey()};
    auto sending = performRequest<PairingCodeResponse>(self->client_, call, &PairingCodeResponse::fromMap);
    PairingCodeResponse response = co_await sending;
    // Both are set only after the request succeeded, so a failed attempt keeps the earlier code.
    // The code is needed to delete it later; the whole answer gives the group to join and the user
    // to store.
    self->pairingCode_ = response.code;
    self->codeResponse_ = response;
    co_return response;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<Unit>> PairingRepositoryImpl::startPairingAsProducer() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<void> {
    if (!self->codeResponse_) throw MqttDisconnectedException("No pairing code was produced");
    // Set before connecting, because receive() drops messages while there is no role.
    self->role_ = kRoleProducer;
    auto connecting = self->connect(self->codeResponse_->user.groupUUID);
    co_await connecting;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<Unit>> PairingRepositoryImpl::startPairingAsConsumer(std::string code) {
  auto self = shared_from_this();
  auto work = [self, code]() -> Task<void> {
    auto reading = self->devices_->getDeviceId();
    auto deviceId = co_await reading;
    deviceId.rethrowIfFailure();
    ConsumePairingCodeRequest body{deviceId.value(), code};
    DioRequest call{Request{RequestMethod::post, kConsumePath}, RequestBody(body.toJson().dump()), std::nullopt,
                    std::nullopt, withXApiKey()};
    auto sending = performRequest<PairingCodeResponse>(self->client_, call, &PairingCodeResponse::fromMap);
    PairingCodeResponse response = co_await sending;
    // Kept for finishPairing(), which takes the user to sign in from it.
    self->codeResponse_ = response;
    self->role_ = kRoleConsumer;
    auto connecting = self->connect(response.user.groupUUID);
    co_await connecting;
    // Comes last: when consuming the code or connecting throws, no timer is started and no
    // requests are sent.
    self->startRequestTimer();
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

// Joins the group's pairing topic: the messenger moves the shared connection to that group
// when it differs from the current one.
Task<void> PairingRepositoryImpl::connect(std::string groupId) {
  auto self = shared_from_this();
  auto loading = mqttSettings_->getMqttSettings(groupId);
  MqttSettings settings = co_await loading;
  // The old subscriptions are dropped only after the settings have loaded, so a failed load leaves
  // the previous messenger in place. Clearing the last state matters too: if the old messenger was
  // connected and the new one reports connected as well, that would otherwise count as a repeat
  // and the topic would not be subscribed.
  cancelAllSubscriptions();
  lastState_.reset();
  messenger_ = Messenger::make(settings, provider_);
  // The listener holds a weak pointer because this object owns the messenger; a strong one could
  // keep both alive for good.
  std::weak_ptr<PairingRepositoryImpl> weak = weak_from_this();
  listen(messenger_->connectionState(), [weak](const MqttConnectionState& state) {
    if (auto me = weak.lock()) me->onConnectionState(state);
  });
}

void PairingRepositoryImpl::onConnectionState(MqttConnectionState state) {
  // Repeated states are ignored so that one connection subscribes once. After connected,
  // disconnected, connected, the second connected differs from the last state and subscribes
  // again.
  if (lastState_ == state) return;
  lastState_ = state;
  if (state != MqttConnectionState::connected || !messenger_) return;
  std::weak_ptr<PairingRepositoryImpl> weak = weak_from_this();
  // This pointer identifies the subscriber; leavePairingTopic() passes one to the same object to
  // unsubscribe.
  std::weak_ptr<const void> me = weak;
  messenger_->subscribe(CoreMessageType::pairing, me, [weak](const AnyMessage& message) {
    if (auto self = weak.lock()) self->receive(message);
  });
}

void PairingRepositoryImpl::receive(const AnyMessage& message) {
  const auto* pairing = std::get_if<PairingMessage>(&message);
  if (!pairing || !role_) return;
  // The value is empty before the first set and holds an empty optional after a clear, so both
  // layers are checked.
  const auto& response = pairingResponse_.value();
  const bool answered = response && response->has_value();
  // A consumer that already has an answer is handled like a producer, so further responses are
  // ignored. Before the answer it reacts to responses only, which also skips its own requests if
  // they come back.
  if (*role_ == kRoleProducer || (*role_ == kRoleConsumer && answered)) {
    receiveAsProducer(*pairing);
  } else {
    receiveAsConsumer(*pairing);
  }
}

// The consumer repeats its request, so all but the first are dropped while one is pending. The
// pairing is finished here only when the consumer's acknowledgement arrives, not when the user
// confirms.
void PairingRepositoryImpl::receiveAsProducer(const PairingMessage& message) {
  switch (message.subtype()) {
    case PairingMessageSubtype::request: {
      const auto& pending = pairingRequest_.value();
      if (pending && pending->has_value()) return;  // the user still looks at the first one
      auto request = message.getPairingRequest();
      Logger::debug(LogType::pairing,
                    "Received pairing request from " + request.deviceName + " platform " + request.platform);
      pairingRequest_.set(std::move(request));
      break;
    }
    case PairingMessageSubtype::responseack:
      Logger::debug(LogType::pairing, "Pairing acked, pairing complete!");
      spawn(finishPairing());
      break;
    default: break;
  }
}

void PairingRepositoryImpl::receiveAsConsumer(const PairingMessage& message) {
  if (message.subtype() != PairingMessageSubtype::response) return;
  auto response = message.getPairingResponse();
  // Any answer ends the repeated requests, also a refusal. A refusal stays in pairingResponse_ for
  // the observers and is not acknowledged.
  cancelRequestTimer();
  Logger::debug(LogType::pairing, "Recieved pairing response from " + response.deviceName + " confirmed: " +
                                      (response.accepted ? "true" : "false") + " platform " + response.platform);
  // Read before the response is moved away on the next line.
  const bool accepted = response.accepted;
  pairingResponse_.set(std::move(response));
  if (!accepted) return;
  spawn(send(PairingMessageSubtype::responseack, std::nullopt));
  // Clears the response at once, so the acknowledgement echoed back to us is ignored.
  spawn(finishPairing());
}

// The request stays pending until the acknowledgement arrives, so repeats sent in the meantime do
// not ask the user again.
void PairingRepositoryImpl::confirmPairing() { spawn(send(PairingMessageSubtype::response, true)); }

// Clears the request at once, unlike confirming, so a later request can be shown to the user.
void PairingRepositoryImpl::declinePairing() {
  spawn(send(PairingMessageSubtype::response, false));
  pairingRequest_.set(std::nullopt);
}

// Failures are swallowed: the consumer's timer simply tries again on the next tick.
Task<void> PairingRepositoryImpl::send(PairingMessageSubtype subtype, std::optional<bool> accepted) {
  auto self = shared_from_this();
  auto work = [self, subtype, accepted]() -> Task<void> {
    const auto info = self->devices_->getDeviceInfo();
    auto reading = self->devices_->getDeviceId();
    auto deviceId = co_await reading;
    deviceId.rethrowIfFailure();
    // Checked after the wait for the device ID, because pairing may have been stopped in between
    // and the messenger released.
    if (!self->messenger_) co_return;
    if (subtype == PairingMessageSubtype::request) {
      const PairingRequest request{.deviceName = info.name, .version = kPairingVersion, .platform = kPlatformName};
      self->messenger_->publish(PairingMessage::make(subtype, &request, deviceId.value()));
    } else if (subtype == PairingMessageSubtype::response) {
      const PairingResponse response{.deviceName = info.name,
                                     .version = kPairingVersion,
                                     .platform = kPlatformName,
                                     .accepted = accepted.value_or(false)};
      self->messenger_->publish(PairingMessage::make(subtype, &response, deviceId.value()));
    } else {
      // The acknowledgement carries no payload, only its subtype and the device ID.
      self->messenger_->publish(PairingMessage::make(subtype, nullptr, deviceId.value()));
    }
  };
  auto task = executeSafeAsync(work);
  co_await task;
}

// Shared last step of both roles. The request and response are cleared before the first wait, so
// messages that arrive while the user is being stored already see the cleared state. Without a
// kept backend answer there is no user to store and it stops there.
Task<void> PairingRepositoryImpl::finishPairing() {
  auto self = shared_from_this();
  pairingRequest_.set(std::nullopt);
  pairingResponse_.set(std::nullopt);
  if (!codeResponse_) co_return;
  // Copied, because codeResponse_ can be replaced by a new code while this coroutine waits.
  const UserResponse user = codeResponse_->user;
  auto notifications = notifications_ ? notifications_() : nullptr;
  if (auto token = store_->getString("fcmToken"); token && notifications) {
    auto updating = notifications->updateFCMToken(*token);
    co_await updating;  // a failure does not stop the sign-in
  }
  auto storing = users_->updateUser(user);
  auto stored = co_await storing;
  if (stored.isFailure()) {
    Logger::error(LogType::pairing, "Storing the paired user failed: " + describe(stored.exception()));
    // No event is emitted here, so listeners hear of a sign-in only when the user has been stored.
    co_return;
  }
  authEvent_.emit(Unit{});
}

// Resetting the role makes receive() ignore a message that still arrives. The code and the
// backend's answer are kept, since deleting the code needs the former.
void PairingRepositoryImpl::leavePairingTopic() {
  if (messenger_) {
    std::weak_ptr<const void> me = std::weak_ptr<PairingRepositoryImpl>(weak_from_this());
    messenger_->unsubscribe(CoreMessageType::pairing, me);
  }
  messenger_.reset();
  role_.reset();
}

Task<Result<Unit>> PairingRepositoryImpl::stopPairingAsConsumer() {
  leavePairingTopic();
  pairingResponse_.set(std::nullopt);
  cancelRequestTimer();
  cancelAllSubscriptions();
  lastState_.reset();
  co_return Result<Unit>::success();
}

Task<Result<Unit>> PairingRepositoryImpl::stopPairingAsProducer() {
  // The local side is taken down before the request, so this device has left the topic even when
  // deleting the code fails or no code was produced.
  leavePairingTopic();
  pairingRequest_.set(std::nullopt);
  cancelAllSubscriptions();
  lastState_.reset();
  auto self = shared_from_this();
  auto work = [self]() -> Task<void> {
    if (!self->pairingCode_) throw Exception("No pairing code to delete");
    DioRequest call{Request{RequestMethod::delete_, kCodesPath}, std::nullopt, std::nullopt,
                    std::map<std::string, nlohmann::json>{{"pairingCode", *self->pairingCode_}},
                    withAuthorizationHeaders(*self->store_)};
    auto sending = performRequest(self->client_, call);
    co_await sending;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

void PairingRepositoryImpl::startRequestTimer() {
  // At most one timer runs: starting again replaces the old one. The callback holds a weak
  // pointer, so a running timer does not keep the repository alive.
  cancelRequestTimer();
  requestTimer_ = startPeriodicTimer(requestInterval_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) spawn(self->send(PairingMessageSubtype::request, std::nullopt));
  });
}

void PairingRepositoryImpl::cancelRequestTimer() { requestTimer_.remove(); }

}  // namespace quilo
