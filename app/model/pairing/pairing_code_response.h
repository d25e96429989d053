// A pairing code with the account it belongs to.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/auth/user_response.h"

namespace quilo {

struct PairingCodeResponse {
  std::string code;
  UserResponse user;  // its groupUUID names the group to join

  bool operator==(const PairingCodeResponse&) const = default;

  nlohmann::ordered_json toJson() const;
  static PairingCodeResponse fromMap(const nlohmann::json& map);
};

}  // namespace quilo
