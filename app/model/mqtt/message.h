// The envelope every broker message travels in, and the splice of a payload into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quilo {

using MessageTime = std::chrono::system_clock::time_point;

struct Message {
  std::string sender;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::string type;
  std::string subtype;

  // The payload is not part of the record.
  bool operator==(const Message&) const = default;

  // Compact JSON, keys "sender", "timestamp", "type", "subtype" in that order.
  std::string toJson() const;
  // Unknown keys are skipped; a missing or empty key, or a timestamp that is not an integer,
  // raises FormatException.
  static Message fromMap(const nlohmann::json& map);

  // The sending time; FormatException when the timestamp is out of the representable range.
  MessageTime time() const;
};

// Whole milliseconds since the epoch, rounded toward the earlier time.
std::int64_t toEpochMilliseconds(MessageTime time);

// The text that goes to the broker: the envelope text, with "{\"data\":" + payload + "," put in
// place of its first brace when there is a payload. The payload is inserted as it is.
std::string spliceEnvelope(const std::string& envelopeText, const std::optional<std::string>& payloadText);

// A received payload, decoded once and shared by every messenger that takes the message.
using SharedJson = std::shared_ptr<const nlohmann::json>;

// A received text taken apart: the envelope and its "data" value (null when absent or null).
struct ReceivedEnvelope {
  Message envelope;
  SharedJson data;
};

// Decodes a received text; FormatException when it is not a JSON object or the envelope is bad.
ReceivedEnvelope parseEnvelope(std::string_view text);

}  // namespace quilo
