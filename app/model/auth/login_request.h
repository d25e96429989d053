// Sign-in by e-mail and password.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct LoginRequest {
  std::string deviceUUID;
  std::string username;
  std::string password;

  bool operator==(const LoginRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static LoginRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
