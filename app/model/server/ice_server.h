// One relay server entry handed to the media engine.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct IceServer {
  std::string urls;  // "stun:<host>" or "turn:<host>", no port
  std::string username;
  std::optional<std::string> credential;

  bool operator==(const IceServer&) const = default;

  // {"urls": ..., "username": ..., "credential": ...}, "credential" left out when absent.
  nlohmann::ordered_json toJson() const;
};

}  // namespace quilo
