/*
 * Converts a password change to and from a JSON object; reading asks for both passwords as
 * required strings.
 */
#include "model/auth/change_password_request.h"

#include "model/record_reader.h"

namespace quilo {

// The struct's field names double as the JSON keys.
nlohmann::ordered_json ChangePasswordRequest::toJson() const {
  nlohmann::ordered_json j;
  j["oldPassword"] = oldPassword;
  j["newPassword"] = newPassword;
  return j;
}

ChangePasswordRequest ChangePasswordRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "ChangePasswordRequest");
  return ChangePasswordRequest{
      .oldPassword = r.requiredString("oldPassword"),
      .newPassword = r.requiredString("newPassword"),
  };
}

}  // namespace quilo
