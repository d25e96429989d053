/*
 * Converts between UTF-8 text and the one-or-two-byte form used on the broker, and builds and
 * checks the JSON envelopes carried in it. A sender splices its payload with buildEnvelope and
 * passes the text through encodeWireText. A receiver runs decodeWireBytes, then parseEnvelope, and
 * hands the envelope's data to requireObject and the read functions. Names of types and subtypes
 * are matched against fixed tables and come out in the tables' spelling. Rejected input surfaces
 * as WireError, and no state is kept between calls.
 */
#include "wire.h"

#include <array>
#include <chrono>
#include <vector>

namespace sim {

namespace {

// Spelled in lower case because canonicalType compares them directly with lowered input. A name
// added here also needs a branch in subtypesOf, which otherwise hands back the pairing list.
constexpr std::array<std::string_view, 5> kTypes = {"rtc", "status", "control", "info", "pairing"};

// Expects a type already in canonical spelling, since the comparisons below are exact; whatever
// matches none of them gets the pairing list. The lists are static and view string literals, so
// the returned reference stays valid.
const std::vector<std::string_view>& subtypesOf(std::string_view type) {
  static const std::vector<std::string_view> rtc = {"sdp", "addIce", "removeIce", "bye"};
  static const std::vector<std::string_view> status = {"state",
                                                       "audioLevel",
                                                       "audioThreshold",
                                                       "torch",
                                                       "torchAvailable",
                                                       "currentCameraId",
                                                       "battery",
                                                       "notificationsSettings",
                                                       "motionDetectionSettings",
                                                       "audioAnalysisSettings",
                                                       "connectivity",
                                                       "vpn",
                                                       "motion",
                                                       "audioAnalysis",
                                                       "speak",
                                                       "videoPlayback",
                                                       "lullaby",
                                                       "cameraServer",
                                                       "saveMode",
                                                       "playback"};
  static const std::vector<std::string_view> control = {"audio",
                                                        "video",
                                                        "speakVideo",
                                                        "videoPlayback",
                                                        "torch",
                                                        "playLullaby",
                                                        "audioThreshold",
                                                        "audioLevel",
                                                        "nextCamera",
                                                        "callToMonitor",
                                                        "notificationsSettings",
                                                        "motionDetectionSettings",
                                                        "audioAnalysisSettings",
                                                        "takeSnapshot",
                                                        "cameraServer",
                                                        "saveMode",
                                                        "playback"};
  static const std::vector<std::string_view> info = {
      "ping", "pong", "bye", "deviceDeleted", "monitoringAccepted", "monitoringRejected", "deviceUpdated", "snapshot"};
  static const std::vector<std::string_view> pairing = {"request", "response", "responseack"};
  if (type == "rtc") return rtc;
  if (type == "status") return status;
  if (type == "control") return control;
  if (type == "info") return info;
  return pairing;
}

// Decodes one UTF-8 sequence; malformed input gives U+FFFD for the offending byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Yields the six payload bits of the k-th following byte, or -1 if the text ends first or the
  // byte is not of the form 10xxxxxx. The caller guarantees i < s.size().
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte's high bits give the sequence length and its low bits the top of the code point.
  // For C3 A9 this is (0x03 << 6) | 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0) {
    const int c1 = cont(1);
    if (c1 >= 0) {
      i += 2;
      return ((b0 & 0x1F) << 6) | c1;
    }
  } else if ((b0 & 0xF0) == 0xE0) {
    const int c1 = cont(1), c2 = cont(2);
    if (c1 >= 0 && c2 >= 0) {
      i += 3;
      return ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
    }
  } else if ((b0 & 0xF8) == 0xF0) {
    const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
      i += 4;
      return ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
    }
  }
  // Stepping over just one byte keeps the caller's loop moving and lets decoding resume at the
  // next byte. A cut-off E2 82 therefore gives two U+FFFD, one for each byte.
  ++i;
  return 0xFFFD;
}

// Picks the shortest form for the value: 0x41 stays one byte, while 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// U+0105 goes out as 05 01. Nothing in the output marks the width, so decodeWireBytes reads those
// two bytes as two characters.
void appendCodeUnit(std::string& out, char16_t unit) {
  if (unit <= 0xFF) {
    out.push_back(static_cast<char>(unit));
  } else {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
}

}  // namespace

// Folds A to Z only, independent of the locale; bytes of multi-byte UTF-8 characters pass through
// unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string encodeWireText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = nextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      // Code points above 0xFFFF are split into a UTF-16 surrogate pair. For U+1F600, v is 0xF600,
      // giving D83D and DE00, which are written as 3D D8 00 DE.
      const char32_t v = cp - 0x10000;
      appendCodeUnit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
      appendCodeUnit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      appendCodeUnit(out, static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string decodeWireBytes(const void* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Bytes from 0x80 up take two bytes in UTF-8, so the result can grow to twice the input; the
  // reserve above is just a starting size.
  for (std::size_t i = 0; i < size; ++i) appendUtf8(out, bytes[i]);
  return out;
}

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Assembled by hand because Json sorts object keys and would lose this order. The payload must
// already be valid JSON text, as it is not checked here; the other texts go through dump() for
// quoting and escaping. With payload {"on":true} the text starts {"data":{"on":true},"sender":
std::string buildEnvelope(std::string_view sender, std::int64_t timestampMs, std::string_view type,
                          std::string_view subtype, const std::optional<std::string>& payloadText) {
  std::string text = "{";
  if (payloadText) text += "\"data\":" + *payloadText + ",";
  text += "\"sender\":" + Json(std::string(sender)).dump();
  text += ",\"timestamp\":" + std::to_string(timestampMs);
  text += ",\"type\":" + Json(std::string(type)).dump();
  text += ",\"subtype\":" + Json(std::string(subtype)).dump();
  text += "}";
  return text;
}

std::string canonicalType(std::string_view name) {
  const std::string l = lower(name);
  for (auto t : kTypes) {
    if (l == t) return std::string(t);
  }
  throw WireError("unknown message type \"" + std::string(name) + "\"");
}

std::string canonicalSubtype(std::string_view type, std::string_view name) {
  const std::string l = lower(name);
  for (auto s : subtypesOf(type)) {
    // Table entries contain capitals, so both sides are lowered for the comparison: "ADDICE" finds
    // "addIce", and the table's spelling is returned.
    if (lower(s) == l) return std::string(s);
  }
  throw WireError("unknown " + std::string(type) + " subtype \"" + std::string(name) + "\"");
}

Envelope parseEnvelope(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw WireError(std::string("not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw WireError("envelope is not a JSON object");
  auto requiredText = [&](const char* key) {
    auto it = doc.find(key);
    // An empty text counts as missing here, which is stricter than readText.
    if (it == doc.end() || !it->is_string() || it->get<std::string>().empty()) {
      throw WireError(std::string("envelope key \"") + key + "\" missing or not a text");
    }
    return it->get<std::string>();
  };
  Envelope env;
  env.sender = requiredText("sender");
  auto ts = doc.find("timestamp");
  // A number written with a fraction, such as 5.0, is a float to the parser and is refused.
  if (ts == doc.end() || !ts->is_number_integer()) {
    throw WireError("envelope key \"timestamp\" missing or not an integer");
  }
  env.timestamp = ts->get<std::int64_t>();
  env.type = canonicalType(requiredText("type"));
  // The type has to be resolved first, because its canonical name selects the subtype list.
  env.subtype = canonicalSubtype(env.type, requiredText("subtype"));
  auto data = doc.find("data");
  if (data != doc.end() && !data->is_null()) env.data = *data;
  return env;
}

// The result refers into the argument, so the optional must outlive every use of it.
const Json& requireObject(const std::optional<Json>& data) {
  if (!data || !data->is_object()) throw WireError("payload is not a JSON object");
  return *data;
}

namespace {
// Shared lookup of the required readers; it returns a reference into obj and leaves the check of
// the JSON kind to them.
const Json& field(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) throw WireError(std::string("required key \"") + key + "\" missing");
  return *it;
}
}  // namespace

bool readBool(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  if (!v.is_boolean()) throw WireError(std::string("key \"") + key + "\" is not a boolean");
  return v.get<bool>();
}

// Only an absent or null key gives nothing. A present value of another kind still throws, through
// readBool.
std::optional<bool> readOptBool(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return readBool(obj, key);
}

std::int64_t readInt(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  if (!v.is_number_integer()) throw WireError(std::string("key \"") + key + "\" is not an integer");
  return v.get<std::int64_t>();
}

// An empty text is accepted and returned as it is.
std::string readText(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  if (!v.is_string()) throw WireError(std::string("key \"") + key + "\" is not a text");
  return v.get<std::string>();
}

// Follows readOptBool: nothing for absent or null, WireError for a value that is not a text.
std::optional<std::string> readOptText(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return readText(obj, key);
}

}  // namespace sim
