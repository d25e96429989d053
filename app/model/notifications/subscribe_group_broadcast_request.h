// Subscribes the device's push token to group broadcast topics.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quilo {

struct SubscribeGroupBroadcastRequest {
  std::string fcmToken;
  std::vector<std::string> groupBroadcastTopics;

  bool operator==(const SubscribeGroupBroadcastRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static SubscribeGroupBroadcastRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
