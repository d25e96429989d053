/*
 * Maps the two fields to and from a JSON object. Keys come out in assignment order, and reading
 * requires both, checking fcmToken first because braced initializers run left to right.
 */
#include "model/notifications/subscribe_notifications_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json SubscribeNotificationsRequest::toJson() const {
  nlohmann::ordered_json j;
  j["fcmToken"] = fcmToken;
  j["subjectUUID"] = subjectUUID;
  return j;
}

SubscribeNotificationsRequest SubscribeNotificationsRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "SubscribeNotificationsRequest");
  return SubscribeNotificationsRequest{
      .fcmToken = r.requiredString("fcmToken"),
      .subjectUUID = r.requiredString("subjectUUID"),
  };
}

}  // namespace quilo
