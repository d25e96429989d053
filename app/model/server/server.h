// One message broker or media relay server of the server settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/server/ice_server.h"

namespace quilo {

struct Server {
  std::string hostname;
  std::int64_t port = 0;
  std::optional<std::string> user;      // broker sign-in, relay user name; absent: the build's fallback
  std::optional<std::string> password;  // broker sign-in, relay credential
  std::optional<std::int64_t> sslPort;
  std::optional<std::string> wssPath;
  std::optional<std::int64_t> wssPort;

  bool operator==(const Server&) const = default;

  // Media engine entries; the address is the scheme and the host name, without the port.
  IceServer toWebrtcStunServer() const;
  IceServer toWebrtcTurnServer() const;

  nlohmann::ordered_json toJson() const;
  static Server fromMap(const nlohmann::json& map);
};

}  // namespace quilo
