// Asks the backend to send a password reset mail.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct ResetPasswordRequest {
  std::string lang;  // two-letter language code of the mail
  std::string username;

  bool operator==(const ResetPasswordRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static ResetPasswordRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
