/*
 * Converts the social sign-in body to and from JSON; the provider's token is carried as an opaque
 * string, not parsed here.
 */
#include "model/auth/social_login_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json SocialLoginRequest::toJson() const {
  nlohmann::ordered_json j;
  j["deviceUUID"] = deviceUUID;
  j["token"] = token;
  return j;
}

SocialLoginRequest SocialLoginRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "SocialLoginRequest");
  return SocialLoginRequest{
      .deviceUUID = r.requiredString("deviceUUID"),
      .token = r.requiredString("token"),
  };
}

}  // namespace quilo
