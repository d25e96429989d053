/*
 * Carries typed messages between the subscribers of one feature and a shared MQTT provider. An
 * outgoing message's type picks a topic broker, which names the topic, and the message goes out if
 * the last reported connection state is connected. A received envelope takes the way back: its
 * type picks the broker, which checks the topic and parses the data, and the subscribers of that
 * type get the result. Brokers and subscriber lists are both indexed by the numeric message type.
 */
#include "core/mqtt/messenger.h"

#include <algorithm>

#include "core/mqtt/mqtt_provider_impl.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {
// Compares owners, not pointers, so it also works after a subscriber has died: expired pointers of
// two different objects stay different, whereas comparing their lock() results would find null
// equal to null.
bool sameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

std::shared_ptr<Messenger> Messenger::make(const MqttSettings& settings, std::shared_ptr<MqttProvider> provider) {
  if (!provider) provider = MqttProviderImpl::instance();
  std::shared_ptr<Messenger> messenger(new Messenger(provider));
  provider->set(settings);
  // The callbacks stored by the provider hold a weak pointer, so they do not keep the messenger
  // alive and do nothing once it is gone.
  std::weak_ptr<Messenger> weak = messenger;
  provider->addObserver(std::weak_ptr<const void>(messenger),
                        [weak](const std::string& topic, const Message& envelope, const SharedJson& data) {
                          if (auto self = weak.lock()) self->messageReceived(topic, envelope, data);
                        });
  const auto factory = settings.role && settings.subjectId
                           ? BrokerFactory::forSubject(settings.groupId, *settings.subjectId, settings.deviceId)
                           : BrokerFactory::forGroup(settings.groupId, settings.deviceId);
  for (auto type : allValues<CoreMessageType>()) messenger->brokers_[index(type)] = factory.createBroker(type);
  messenger->stateSubscription_ = provider->connectionState().listen([weak](const MqttConnectionState& state) {
    if (auto self = weak.lock()) self->lastState_ = state;
  });
  return messenger;
}

bool Messenger::publish(const AnyMessage& message) {
  const auto* broker = brokers_[index(typeOf(message))].get();
  if (!broker) return false;
  const Message envelope = toMessage(message);
  return publishOn(broker->sendTopic(envelope), envelope, payloadTextOf(message));
}

bool Messenger::publishPeerMessage(const RtcMessage& message, const std::string& peerDeviceId) {
  const auto* broker = brokers_[index(CoreMessageType::rtc)].get();
  if (!broker) return false;
  const Message envelope = message.toMessage();
  std::string topic = broker->sendTopic(envelope);
  // For peer "d2" a topic "g/rtc" becomes "g/rtc/d2", while "g/rtc/d2" stays as it is.
  if (!topic.ends_with(peerDeviceId)) topic += "/" + peerDeviceId;
  return publishOn(topic, envelope, message.payloadText());
}

bool Messenger::publishOn(const std::string& topic, const Message& envelope,
                          const std::optional<std::string>& payload) {
  // lastState_ is empty until a first state arrives, and an empty optional differs from connected,
  // so messages are dropped then too.
  if (lastState_ != MqttConnectionState::connected) {
    Logger::warning(LogType::mqtt, "Mqtt not in connected state, message cannot be sent");
    return false;
  }
  provider_->publish(topic, envelope, payload);
  return true;
}

void Messenger::subscribe(CoreMessageType type, std::weak_ptr<const void> subscriber, MessengerCallback callback) {
  // One holder per subscriber: subscribing again (on every new connection) replaces the callback
  // instead of delivering each message twice.
  auto& list = subscribers_[index(type)];
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& h) { return sameOwner(h->subscriber, subscriber); });
  // A fresh holder replaces the old one instead of changing it in place, so a delivery walking its
  // snapshot keeps the callback it is running.
  auto holder =
      std::make_shared<WeakMesengerSubscriberHolder>(WeakMesengerSubscriberHolder{subscriber, std::move(callback)});
  if (it != list.end()) {
    *it = std::move(holder);
  } else {
    list.push_back(std::move(holder));
  }
  const auto* broker = brokers_[index(type)].get();
  if (!broker) return;
  for (const auto& topic : broker->allSubtopics()) provider_->subscribe(topic, self());
}

void Messenger::unsubscribe(CoreMessageType type, const std::weak_ptr<const void>& subscriber) {
  auto& list = subscribers_[index(type)];
  std::erase_if(list, [&](const auto& h) { return sameOwner(h->subscriber, subscriber); });
  // The topics serve the whole type, so they stay subscribed while another holder remains.
  if (!list.empty()) return;
  const auto* broker = brokers_[index(type)].get();
  if (!broker) return;
  for (const auto& topic : broker->allSubtopics()) provider_->unsubscribe(topic, self());
}

void Messenger::unsubscribeFromAll() {
  for (auto& list : subscribers_) list.clear();
  for (const auto& broker : brokers_) {
    if (!broker) continue;
    for (const auto& topic : broker->allSubtopics()) provider_->unsubscribe(topic, self());
  }
}

void Messenger::messageReceived(const std::string& topic, const Message& envelope, const SharedJson& data) {
  const auto type = fromName<CoreMessageType>(envelope.type);
  const auto* broker = brokers_[index(type)].get();
  if (!broker || !broker->isRelated(topic)) return;
  const AnyMessage message = broker->parseMessage(envelope, data);
  const auto holders = subscribers_[index(type)];  // a callback may change the list
  for (const auto& holder : holders) {
    // The snapshot does not see changes made during the walk: a holder removed by an earlier
    // callback still gets this message unless its subscriber is gone.
    if (holder->subscriber.expired()) continue;
    holder->callback(message);
  }
}

}  // namespace quilo
