// Subscribes the device's push token to one baby's alerts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct SubscribeNotificationsRequest {
  std::string fcmToken;
  std::string subjectUUID;

  bool operator==(const SubscribeNotificationsRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static SubscribeNotificationsRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
