/*
 * Lets callers handle a typed message without knowing its kind: the free functions visit the
 * variant and forward to the kind it holds. InfoMessage also decodes its announcement payload
 * here.
 */
#include "model/mqtt/base_message.h"

namespace quilo {

std::optional<DiscoveryDeviceData> InfoMessage::getPingPongData() const {
  switch (subtype()) {
    case InfoMessageSubtype::ping:
    case InfoMessageSubtype::pong:
    case InfoMessageSubtype::bye: return DiscoveryDeviceData::fromMap(payloadOrEmpty());
    default: return std::nullopt;
  }
}

CoreMessageType typeOf(const AnyMessage& message) {
  return std::visit([](const auto& m) { return m.type(); }, message);
}

Message toMessage(const AnyMessage& message) {
  return std::visit([](const auto& m) { return m.toMessage(); }, message);
}

const std::optional<std::string>& payloadTextOf(const AnyMessage& message) {
  // The spelled-out return type keeps this a reference into the message; a deduced one would copy
  // and leave the result dangling.
  return std::visit([](const auto& m) -> const std::optional<std::string>& { return m.payloadText(); }, message);
}

const std::string& senderOf(const AnyMessage& message) {
  return std::visit([](const auto& m) -> const std::string& { return m.sender(); }, message);
}

}  // namespace quilo
