// The broker and media relay servers; stored locally as JSON text so start-up works offline.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/server/ice_server.h"
#include "model/server/server.h"

namespace quilo {

struct ServerSettingsResponse {
  std::optional<Server> mqttServer;
  std::optional<std::vector<Server>> mqttServers;
  std::optional<std::vector<Server>> stunServers;
  std::optional<std::vector<Server>> turnServers;

  bool operator==(const ServerSettingsResponse&) const = default;

  // The STUN entries in order, then the TURN entries in order; an absent list adds nothing.
  std::vector<IceServer> allIceServers() const;

  nlohmann::ordered_json toJson() const;
  static ServerSettingsResponse fromMap(const nlohmann::json& map);
  static ServerSettingsResponse fromJson(const std::string& text);
};

}  // namespace quilo
