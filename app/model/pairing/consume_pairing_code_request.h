// Hands a pairing code back to the backend to learn the producer's account.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct ConsumePairingCodeRequest {
  std::string deviceUUID;
  std::string code;

  bool operator==(const ConsumePairingCodeRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static ConsumePairingCodeRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
