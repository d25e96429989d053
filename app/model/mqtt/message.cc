/*
 * Builds, reads and checks the envelope of a broker message. For sending, spliceEnvelope() puts a
 * payload text into an envelope text such as Message::toJson() gives, without parsing either. For
 * receiving, parseEnvelope() decodes the whole text once and separates the envelope fields from
 * the "data" value. The timestamp's range is checked in time(), not while reading.
 */
#include "model/mqtt/message.h"

#include "base/exceptions.h"
#include "base/json_parse.h"
#include "base/json_read.h"

namespace quilo {

namespace {
// The range of a date-time the peers can represent: 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxTimestampMs = 8'640'000'000'000'000;
}  // namespace

std::string Message::toJson() const {
  nlohmann::ordered_json j;
  j["sender"] = sender;
  j["timestamp"] = timestamp;
  j["type"] = type;
  j["subtype"] = subtype;
  return j.dump();
}

Message Message::fromMap(const nlohmann::json& map) {
  json_read::Reader r(map, "Message");
  auto nonEmpty = [&r](const char* key) {
    auto text = r.requiredString(key);
    if (text.empty()) r.fail(key, "is empty");
    return text;
  };
  Message m;
  m.sender = nonEmpty("sender");
  m.timestamp = r.requiredInt("timestamp");
  m.type = nonEmpty("type");
  m.subtype = nonEmpty("subtype");
  return m;
}

MessageTime Message::time() const {
  if (timestamp > kMaxTimestampMs || timestamp < -kMaxTimestampMs) {
    throw FormatException("Message.timestamp " + std::to_string(timestamp) + " is out of range");
  }
  return MessageTime(std::chrono::duration_cast<MessageTime::duration>(std::chrono::milliseconds(timestamp)));
}

std::int64_t toEpochMilliseconds(MessageTime time) {
  // floor() keeps times before the epoch in order: half a millisecond before it gives -1, where a
  // plain cast would give 0.
  return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string spliceEnvelope(const std::string& envelopeText, const std::optional<std::string>& payloadText) {
  if (!payloadText) return envelopeText;
  auto brace = envelopeText.find('{');
  if (brace == std::string::npos) return envelopeText;
  std::string out;
  out.reserve(envelopeText.size() + payloadText->size() + 9);
  out.append(envelopeText, 0, brace);
  out.append("{\"data\":");
  out.append(*payloadText);
  // The comma relies on the envelope having at least one key, as Message::toJson() ensures. With
  // payload {"x":1}, {"sender":"a"} becomes {"data":{"x":1},"sender":"a"}.
  out.push_back(',');
  out.append(envelopeText, brace + 1);
  return out;
}

ReceivedEnvelope parseEnvelope(std::string_view text) {
  nlohmann::json decoded;
  try {
    decoded = parseJson(text);
  } catch (const FormatException& e) {
    throw FormatException("Message is " + e.message());
  }
  if (!decoded.is_object()) throw FormatException("Message is not a JSON object");
  ReceivedEnvelope out{Message::fromMap(decoded), nullptr};
  auto it = decoded.find("data");
  // The pointer is set in either case: an absent "data" gives a JSON null, not an empty pointer.
  out.data = std::make_shared<const nlohmann::json>(it != decoded.end() ? std::move(*it) : nlohmann::json());
  return out;
}

}  // namespace quilo
