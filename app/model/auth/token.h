// The sign-in tokens.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

// UserResponse embeds this record, so its equality compares these fields too.
struct Token {
  std::string accessToken;
  std::string refreshToken;
  std::string tokenType;
  // Kept optional so that unset and empty stay distinct.
  std::optional<std::string> scope;

  bool operator==(const Token&) const = default;

  nlohmann::ordered_json toJson() const;
  static Token fromMap(const nlohmann::json& map);
};

}  // namespace quilo
