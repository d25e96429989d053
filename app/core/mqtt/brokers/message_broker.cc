/*
 * Turns received envelopes into typed messages and picks the broker for each message type. The
 * parseMessage methods differ only in the message class they hand to one shared template, which
 * converts the subtype name and the time and passes the JSON payload on unread. The factory gives
 * its brokers the same group prefix, so the topics they build stay within one group.
 */
#include "core/mqtt/brokers/message_broker.h"

namespace quilo {

namespace {
template <typename Kind>
AnyMessage make(const Message& envelope, const SharedJson& data) {
  using Subtype = typename Kind::SubtypeEnum;
  return Kind(fromName<Subtype>(envelope.subtype), envelope.sender, envelope.time(), std::nullopt, data);
}
}  // namespace

AnyMessage InfoMessageBroker::parseMessage(const Message& envelope, const SharedJson& data) const {
  return make<InfoMessage>(envelope, data);
}
AnyMessage PairingMessageBroker::parseMessage(const Message& envelope, const SharedJson& data) const {
  return make<PairingMessage>(envelope, data);
}
AnyMessage RtcMessageBroker::parseMessage(const Message& envelope, const SharedJson& data) const {
  return make<RtcMessage>(envelope, data);
}
AnyMessage StatusMessageBroker::parseMessage(const Message& envelope, const SharedJson& data) const {
  return make<StatusMessage>(envelope, data);
}
AnyMessage ControlMessageBroker::parseMessage(const Message& envelope, const SharedJson& data) const {
  return make<ControlMessage>(envelope, data);
}

std::vector<std::string> StatusMessageBroker::allSubtopics() const {
  std::vector<std::string> topics;
  // For prefix quilo3/g1 and subject s1, each topic is quilo3/g1/s1/status/ followed by a
  // subtype's name.
  for (auto subtype : allValues<StatusMessageSubtype>()) topics.push_back(base() + std::string(name(subtype)));
  return topics;
}

std::unique_ptr<MessageBroker> BrokerFactory::createBroker(CoreMessageType type) const {
  const std::string prefix = getGroupPrefix();
  switch (type) {
    case CoreMessageType::rtc: return std::make_unique<RtcMessageBroker>(prefix, ownDeviceId_);
    case CoreMessageType::status:
      // Status topics contain the subject, so without one there is no broker and the caller must
      // handle null.
      if (!subjectId_) return nullptr;
      return std::make_unique<StatusMessageBroker>(prefix, *subjectId_);
    case CoreMessageType::control: return std::make_unique<ControlMessageBroker>(prefix, subjectId_, role_);
    case CoreMessageType::info: return std::make_unique<InfoMessageBroker>(prefix);
    case CoreMessageType::pairing: return std::make_unique<PairingMessageBroker>(prefix);
  }
  return nullptr;
}

}  // namespace quilo
