// The publish/subscribe facade one feature uses to talk to the other devices of a group. All
// messengers share the one broker connection; each has its own topic brokers and subscribers.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/observable.h"
#include "core/mqtt/brokers/message_broker.h"
#include "core/mqtt/mqtt_provider.h"
#include "core/mqtt/mqtt_settings.h"
#include "model/mqtt/base_message.h"

namespace quilo {

using MessengerCallback = std::function<void(const AnyMessage&)>;

// A subscriber held weakly with its callback; once the subscriber is gone the callback is skipped.
struct WeakMesengerSubscriberHolder {
  std::weak_ptr<const void> subscriber;
  MessengerCallback callback;
};

class Messenger : public std::enable_shared_from_this<Messenger> {
 public:
  // A messenger on `provider` (the process-wide connection when null): hands it the settings,
  // which may reconnect it, and registers for received messages. Settings with a role and a
  // subject make a monitored baby's messenger, others a group messenger.
  static std::shared_ptr<Messenger> make(const MqttSettings& settings,
                                         std::shared_ptr<MqttProvider> provider = nullptr);

  Observable<MqttConnectionState> connectionState() const { return provider_->connectionState(); }

  // Publishes on the type's send topic when connected; otherwise logs a warning and drops the
  // message. Returns whether the message was handed to the connection.
  bool publish(const AnyMessage& message);
  // As publish, on the rtc send topic followed by "/" and the peer (unless it already ends so).
  bool publishPeerMessage(const RtcMessage& message, const std::string& peerDeviceId);

  // Adds the subscriber (or replaces its callback) and subscribes the type's topics (none
  // without a broker of the type).
  void subscribe(CoreMessageType type, std::weak_ptr<const void> subscriber, MessengerCallback callback);
  // Removes the subscriber; the type's topics are released when no subscriber of the type is left.
  void unsubscribe(CoreMessageType type, const std::weak_ptr<const void>& subscriber);
  // Forgets every subscriber and releases every topic of this messenger.
  void unsubscribeFromAll();

  // The receive callback: routes a received envelope to the subscribers of its type.
  void messageReceived(const std::string& topic, const Message& envelope, const SharedJson& data);

  const MessageBroker* broker(CoreMessageType type) const { return brokers_[index(type)].get(); }
  std::optional<MqttConnectionState> lastState() const { return lastState_; }

 private:
  explicit Messenger(std::shared_ptr<MqttProvider> provider) : provider_(std::move(provider)) {}
  static std::size_t index(CoreMessageType type) { return static_cast<std::size_t>(type); }
  bool publishOn(const std::string& topic, const Message& envelope, const std::optional<std::string>& payload);
  std::weak_ptr<const void> self() const { return std::weak_ptr<const void>(weak_from_this()); }

  std::shared_ptr<MqttProvider> provider_;
  std::array<std::unique_ptr<MessageBroker>, 5> brokers_;
  // Shared holders: a delivery walks a cheap snapshot, as a callback may change the list.
  std::array<std::vector<std::shared_ptr<WeakMesengerSubscriberHolder>>, 5> subscribers_;
  std::optional<MqttConnectionState> lastState_;
  Subscription stateSubscription_;
};

}  // namespace quilo
