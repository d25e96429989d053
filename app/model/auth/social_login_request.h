// Sign-in with the identity token a social sign-in provider returned.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct SocialLoginRequest {
  std::string deviceUUID;
  std::string token;

  bool operator==(const SocialLoginRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static SocialLoginRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
