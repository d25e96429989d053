// The typed messages that subscribers receive and senders build, one kind per message type.
//
// A message being sent carries its payload as JSON text (spliced into the envelope unchanged);
// a received message carries the decoded value of the envelope's "data" key (null when absent).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/json_parse.h"
#include "model/mqtt/message.h"
#include "model/mqtt/message_types.h"
#include "model/mqtt/subtypes/discovery_device_data.h"
#include "model/mqtt/subtypes/pairing_data.h"

namespace quilo {

template <typename Subtype>
struct MessageKindOf;
template <>
struct MessageKindOf<RtcMessageSubtype> {
  static constexpr CoreMessageType type = CoreMessageType::rtc;
};
template <>
struct MessageKindOf<StatusMessageSubtype> {
  static constexpr CoreMessageType type = CoreMessageType::status;
};
template <>
struct MessageKindOf<ControlMessageSubtype> {
  static constexpr CoreMessageType type = CoreMessageType::control;
};
template <>
struct MessageKindOf<InfoMessageSubtype> {
  static constexpr CoreMessageType type = CoreMessageType::info;
};
template <>
struct MessageKindOf<PairingMessageSubtype> {
  static constexpr CoreMessageType type = CoreMessageType::pairing;
};

// `Self` is the concrete kind, which the factories return.
template <typename Subtype, typename Self>
class BaseMessage {
 public:
  using SubtypeEnum = Subtype;
  static constexpr CoreMessageType kType = MessageKindOf<Subtype>::type;

  BaseMessage(Subtype subtype, std::string sender, MessageTime time, std::optional<std::string> payloadText = {},
              nlohmann::json data = nullptr)
      : BaseMessage(subtype, std::move(sender), time, std::move(payloadText),
                    data.is_null() ? nullptr : std::make_shared<const nlohmann::json>(std::move(data))) {}
  // A received message sharing its decoded payload.
  BaseMessage(Subtype subtype, std::string sender, MessageTime time, std::optional<std::string> payloadText,
              SharedJson data)
      : subtype_(subtype),
        sender_(std::move(sender)),
        time_(time),
        payloadText_(std::move(payloadText)),
        data_(std::move(data)) {}

  // A message to send, stamped now, whose payload is the record's JSON text.
  template <typename Payload>
    requires requires(const Payload& p) { p.toJson(); }
  static Self outgoing(Subtype subtype, std::string sender, const Payload& payload) {
    return Self(subtype, std::move(sender), std::chrono::system_clock::now(), payload.toJson());
  }
  static Self outgoing(Subtype subtype, std::string sender, std::optional<std::string> payloadText = {}) {
    return Self(subtype, std::move(sender), std::chrono::system_clock::now(), std::move(payloadText));
  }

  CoreMessageType type() const { return kType; }
  Subtype subtype() const { return subtype_; }
  const std::string& sender() const { return sender_; }
  MessageTime time() const { return time_; }
  // The payload text of a message being sent.
  const std::optional<std::string>& payloadText() const { return payloadText_; }
  // The decoded payload of a received message; null when there is none.
  const nlohmann::json& data() const { return data_ ? *data_ : kNull; }

  // The envelope: time in whole milliseconds (rounded toward the earlier time), names on the wire.
  Message toMessage() const {
    return Message{sender_, toEpochMilliseconds(time_), std::string(name(kType)), std::string(name(subtype_))};
  }

  // The payload as a JSON object: the data when it is one, a text decoded (it must give an
  // object); nothing otherwise. FormatException when a text does not decode to an object.
  std::optional<nlohmann::json> json() const {
    if (payloadText_) return decodeObject(*payloadText_);
    const auto& d = data();
    if (d.is_object()) return d;
    if (d.is_string()) return decodeObject(d.template get<std::string>());
    return std::nullopt;
  }

 protected:
  // The payload object for a record reader: an absent payload reads as an empty object.
  nlohmann::json payloadOrEmpty() const {
    auto j = json();
    if (!j && !payloadText_ && !data().is_null()) throw FormatException("Message data is not a JSON object");
    return j ? std::move(*j) : nlohmann::json::object();
  }

 private:
  static nlohmann::json decodeObject(const std::string& text) {
    nlohmann::json j;
    try {
      j = parseJson(text);
    } catch (const FormatException& e) {
      throw FormatException("Message data is " + e.message());
    }
    if (!j.is_object()) throw FormatException("Message data is not a JSON object");
    return j;
  }

  Subtype subtype_;
  std::string sender_;
  MessageTime time_;
  std::optional<std::string> payloadText_;
  SharedJson data_;
  static inline const nlohmann::json kNull;
};

class RtcMessage : public BaseMessage<RtcMessageSubtype, RtcMessage> {
 public:
  using BaseMessage::BaseMessage;
};

class StatusMessage : public BaseMessage<StatusMessageSubtype, StatusMessage> {
 public:
  using BaseMessage::BaseMessage;
};

class ControlMessage : public BaseMessage<ControlMessageSubtype, ControlMessage> {
 public:
  using BaseMessage::BaseMessage;
};

class InfoMessage : public BaseMessage<InfoMessageSubtype, InfoMessage> {
 public:
  using BaseMessage::BaseMessage;

  // The announcement of a "ping", "pong" or "bye" (an absent payload reads as {}, which fails);
  // nothing for the other subtypes.
  std::optional<DiscoveryDeviceData> getPingPongData() const;
};

class PairingMessage : public BaseMessage<PairingMessageSubtype, PairingMessage> {
 public:
  using BaseMessage::BaseMessage;

  PairingRequest getPairingRequest() const { return PairingRequest::fromMap(payloadOrEmpty()); }
  PairingResponse getPairingResponse() const { return PairingResponse::fromMap(payloadOrEmpty()); }

  // Stamped now; the data is the payload's JSON text, or nothing.
  template <typename Payload>
  static PairingMessage make(PairingMessageSubtype subtype, const Payload* payload, std::string sender) {
    return PairingMessage(subtype, std::move(sender), std::chrono::system_clock::now(),
                          payload ? std::optional<std::string>(payload->toJson()) : std::nullopt);
  }
  static PairingMessage make(PairingMessageSubtype subtype, std::nullptr_t, std::string sender) {
    return PairingMessage(subtype, std::move(sender), std::chrono::system_clock::now());
  }
};

// Any typed message; the alternative tells the kind.
using AnyMessage = std::variant<RtcMessage, StatusMessage, ControlMessage, InfoMessage, PairingMessage>;

CoreMessageType typeOf(const AnyMessage& message);
Message toMessage(const AnyMessage& message);
const std::optional<std::string>& payloadTextOf(const AnyMessage& message);
const std::string& senderOf(const AnyMessage& message);

}  // namespace quilo
