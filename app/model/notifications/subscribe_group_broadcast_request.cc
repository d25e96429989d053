/*
 * Writes and reads a request that pairs an `fcmToken` with a list of broadcast topics. Both keys
 * are required on reading.
 */
#include "model/notifications/subscribe_group_broadcast_request.h"

#include "model/record_reader.h"

namespace quilo {

// Returns a JSON object, not text as `toJson` of the broker records does, so the caller must dump
// it.
nlohmann::ordered_json SubscribeGroupBroadcastRequest::toJson() const {
  nlohmann::ordered_json j;
  j["fcmToken"] = fcmToken;
  j["groupBroadcastTopics"] = groupBroadcastTopics;
  return j;
}

SubscribeGroupBroadcastRequest SubscribeGroupBroadcastRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "SubscribeGroupBroadcastRequest");
  return SubscribeGroupBroadcastRequest{
      .fcmToken = r.requiredString("fcmToken"),
      .groupBroadcastTopics = r.requiredStringList("groupBroadcastTopics"),
  };
}

}  // namespace quilo
