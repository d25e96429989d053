/*
 * Converts session descriptions and ICE candidates between records and JSON objects. The
 * description's type changes case on the way: `offer` is sent as `OFFER` and read back as `offer`.
 * Candidates from the engine enter through `fromEngine`, which fills in absent values so that the
 * required keys can be written.
 */
#include "model/mqtt/subtypes/rtc_data.h"

#include <algorithm>
#include <cctype>

#include "base/json_read.h"

namespace quilo {

namespace {
std::string mapCase(std::string text, int (*fn)(int)) {
  // The lambda takes `unsigned char` because `toupper` and `tolower` are undefined for most
  // negative values, which a plain `char` can hold.
  std::transform(text.begin(), text.end(), text.begin(), [fn](unsigned char c) { return static_cast<char>(fn(c)); });
  return text;
}
}  // namespace

nlohmann::ordered_json SessionDescriptionMessage::serializeToMap() const {
  nlohmann::ordered_json j;
  j["type"] = mapCase(type, ::toupper);
  payload_json::putOptional(j, "description", description);
  return j;
}

SessionDescriptionMessage SessionDescriptionMessage::fromMap(const nlohmann::json& map) {
  json_read::Reader r(map, "SessionDescriptionMessage");
  // Mixed case is accepted, so `Offer` also gives `offer`; the text is not checked against known
  // types.
  return {.type = mapCase(r.requiredString("type"), ::tolower), .description = r.optionalString("description")};
}

IceCandidate IceCandidate::fromEngine(const std::optional<std::string>& candidate,
                                      std::optional<std::int64_t> mLineIndex, std::optional<std::string> mid) {
  // `serverUrl` stays unset here, so its key is left out on writing. An absent index and a given
  // -1 end up the same.
  return {.sdp = candidate.value_or(""), .sdpMLineIndex = mLineIndex.value_or(-1), .sdpMid = std::move(mid)};
}

nlohmann::ordered_json IceCandidate::serializeToMap() const {
  nlohmann::ordered_json j;
  j["sdp"] = sdp;
  j["sdpMLineIndex"] = sdpMLineIndex;
  payload_json::putOptional(j, "sdpMid", sdpMid);
  payload_json::putOptional(j, "serverUrl", serverUrl);
  return j;
}

IceCandidate IceCandidate::fromMap(const nlohmann::json& map) {
  json_read::Reader r(map, "IceCandidate");
  return {.sdp = r.requiredString("sdp"),
          .sdpMLineIndex = r.requiredInt("sdpMLineIndex"),
          .sdpMid = r.optionalString("sdpMid"),
          .serverUrl = r.optionalString("serverUrl")};
}

}  // namespace quilo
