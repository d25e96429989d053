// Registration of a new account, or turning an account made by pairing into an e-mail account.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct RegisterUserRequest {
  std::string deviceUUID;
  std::string username;
  std::string password;
  bool isNewsletterAllowed = false;
  bool hasAppSpecificContent = false;
  bool isMocAnonymousUser = false;

  bool operator==(const RegisterUserRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static RegisterUserRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
