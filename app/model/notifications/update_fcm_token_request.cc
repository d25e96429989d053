/*
 * Maps the single token field to and from JSON; the first keyed assignment turns the initially
 * null value into an object, and reading requires that key.
 */
#include "model/notifications/update_fcm_token_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json UpdateFcmTokenRequest::toJson() const {
  nlohmann::ordered_json j;
  j["fcmToken"] = fcmToken;
  return j;
}

UpdateFcmTokenRequest UpdateFcmTokenRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "UpdateFcmTokenRequest");
  return UpdateFcmTokenRequest{.fcmToken = r.requiredString("fcmToken")};
}

}  // namespace quilo
