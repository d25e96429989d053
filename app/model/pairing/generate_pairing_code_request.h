// Asks the backend for a pairing code for this device (and the user's group when known).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct GeneratePairingCodeRequest {
  std::string deviceUUID;
  std::optional<std::string> groupUUID;

  bool operator==(const GeneratePairingCodeRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static GeneratePairingCodeRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
