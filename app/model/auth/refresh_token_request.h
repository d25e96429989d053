// Body of the sign-in refresh call.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct RefreshTokenRequest {
  std::string refreshToken;

  bool operator==(const RefreshTokenRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static RefreshTokenRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
