// The broker wire as a child unit sees it: envelope text, byte encoding, topic names and the
// small readers of payload records. Written on its own, from the message tables, so that a
// mistake on the application side shows up as a failed exchange instead of being mirrored.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

using Json = nlohmann::json;
// Payload records keep the key order of their tables.
using OrderedJson = nlohmann::ordered_json;

struct WireError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Text -> bytes as devices put it on the broker: each UTF-16 code unit up to 0xFF is one byte,
// a larger one is two bytes, low byte first. Input is UTF-8.
std::string encodeWireText(std::string_view utf8);
// Bytes -> text, one character per byte (byte value = character code). Output is UTF-8.
std::string decodeWireBytes(const void* data, std::size_t size);

// Milliseconds since the Unix epoch.
std::int64_t nowMs();

// The envelope text with the payload spliced in front of the envelope keys; `payloadText` is
// inserted unchanged.
std::string buildEnvelope(std::string_view sender, std::int64_t timestampMs, std::string_view type,
                          std::string_view subtype, const std::optional<std::string>& payloadText);

struct Envelope {
  std::string sender;
  std::int64_t timestamp = 0;
  std::string type;          // canonical wire name ("rtc", "status", ...)
  std::string subtype;       // canonical wire name of the subtype within the type
  std::optional<Json> data;  // absent key and null both give nothing
};

// Reads a received text (already decoded to UTF-8). Throws WireError with a reason.
Envelope parseEnvelope(std::string_view text);

// Canonical name of a type or of a subtype of that type, matched ignoring letter case; throws
// WireError when unknown.
std::string canonicalType(std::string_view name);
std::string canonicalSubtype(std::string_view type, std::string_view name);

// Topic names under "quilo3"/group.
struct Topics {
  std::string group;
  std::string prefix() const { return "quilo3/" + group; }
  std::string discovery() const { return prefix() + "/deviceDiscovery"; }
  std::string rtcInbox(std::string_view ownDevice) const { return prefix() + "/rtc/" + std::string(ownDevice); }
  std::string rtcTo(std::string_view peer) const { return prefix() + "/rtc/" + std::string(peer); }
  std::string groupControl(std::string_view subtype) const { return prefix() + "/control/" + std::string(subtype); }
  std::string subjectControlFilter(std::string_view subject) const {
    return prefix() + "/" + std::string(subject) + "/control/+";
  }
  std::string status(std::string_view subject, std::string_view subtype) const {
    return prefix() + "/" + std::string(subject) + "/status/" + std::string(subtype);
  }
};

// Strict field readers for received records: a missing or null required key, or a value of the
// wrong JSON kind, throws WireError.
const Json& requireObject(const std::optional<Json>& data);
bool readBool(const Json& obj, const char* key);
std::optional<bool> readOptBool(const Json& obj, const char* key);
std::int64_t readInt(const Json& obj, const char* key);
std::string readText(const Json& obj, const char* key);
std::optional<std::string> readOptText(const Json& obj, const char* key);

std::string lower(std::string_view text);

}  // namespace sim
