// Changes the signed-in user's password.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

// An aggregate, so fromMap can fill it by field name; those initialisers must follow the
// declaration order here.
struct ChangePasswordRequest {
  std::string oldPassword;
  std::string newPassword;

  bool operator==(const ChangePasswordRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static ChangePasswordRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
