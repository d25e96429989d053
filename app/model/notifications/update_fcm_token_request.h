// Tells the backend the device's push token.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct UpdateFcmTokenRequest {
  std::string fcmToken;

  bool operator==(const UpdateFcmTokenRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static UpdateFcmTokenRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
