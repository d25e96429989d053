/*
 * Converts the registration body to and from JSON, with the same keys in both directions.
 */
#include "model/auth/register_user_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json RegisterUserRequest::toJson() const {
  nlohmann::ordered_json j;
  j["deviceUUID"] = deviceUUID;
  j["username"] = username;
  j["password"] = password;
  // The flags are written even when false. fromMap asks for them as required, so the struct's
  // false defaults serve requests built in code, not missing keys.
  j["isNewsletterAllowed"] = isNewsletterAllowed;
  j["hasAppSpecificContent"] = hasAppSpecificContent;
  j["isMocAnonymousUser"] = isMocAnonymousUser;
  return j;
}

RegisterUserRequest RegisterUserRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "RegisterUserRequest");
  return RegisterUserRequest{
      .deviceUUID = r.requiredString("deviceUUID"),
      .username = r.requiredString("username"),
      .password = r.requiredString("password"),
      .isNewsletterAllowed = r.requiredBool("isNewsletterAllowed"),
      .hasAppSpecificContent = r.requiredBool("hasAppSpecificContent"),
      .isMocAnonymousUser = r.requiredBool("isMocAnonymousUser"),
  };
}

}  // namespace quilo
