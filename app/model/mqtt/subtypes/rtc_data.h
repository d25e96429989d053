// Media-link negotiation payloads: session descriptions and ICE candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/mqtt/subtypes/base_message_data.h"

namespace quilo {

// `type` holds the engine's lower-case type ("offer", "answer"); the wire carries it upper-cased.
struct SessionDescriptionMessage : BaseMessageData {
  std::string type;
  std::optional<std::string> description;

  bool operator==(const SessionDescriptionMessage&) const = default;
  nlohmann::ordered_json serializeToMap() const;
  std::string toJson() const { return serializeToMap().dump(); }
  static SessionDescriptionMessage fromMap(const nlohmann::json& map);
};

struct IceCandidate : BaseMessageData {
  std::string sdp;
  std::int64_t sdpMLineIndex = -1;
  std::optional<std::string> sdpMid;
  std::optional<std::string> serverUrl;

  // From an engine candidate: an absent line is written as "", an absent index as -1.
  static IceCandidate fromEngine(const std::optional<std::string>& candidate, std::optional<std::int64_t> mLineIndex,
                                 std::optional<std::string> mid);

  bool operator==(const IceCandidate&) const = default;
  nlohmann::ordered_json serializeToMap() const;
  std::string toJson() const { return serializeToMap().dump(); }
  static IceCandidate fromMap(const nlohmann::json& map);
};

}  // namespace quilo
