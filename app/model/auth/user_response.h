// The signed-in user as the backend returns it; stored locally as JSON text.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/auth/token.h"

namespace quilo {

struct UserResponse {
  std::string email;  // a placeholder address for accounts made without one
  std::string groupUUID;
  Token token;
  std::string appUserUUID;
  bool newsletterAllowed = false;
  bool verifiedEmail = false;
  std::optional<std::string> signupChannel;

  bool operator==(const UserResponse&) const = default;

  // False when the address carries one of the backend's placeholder suffixes.
  bool hasEmail() const;

  nlohmann::ordered_json toJson() const;
  static UserResponse fromMap(const nlohmann::json& map);
  static UserResponse fromJson(const std::string& text);
};

}  // namespace quilo
