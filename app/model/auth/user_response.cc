/*
 * Converts the signed-in user between struct, JSON object and JSON text, and tells placeholder
 * addresses from real ones. The nested token is converted by Token itself.
 */
#include "model/auth/user_response.h"

#include "model/record_reader.h"
#include "quilo/build_config.h"

namespace quilo {

// Searching for an empty string succeeds at position 0, so without the length test an empty suffix
// would mark every address as a placeholder.
bool UserResponse::hasEmail() const {
  for (const char* suffix : {build::kAnonymousEmailSuffix, build::kNoEmailSuffix}) {
    // An empty setting marks nothing.
    if (*suffix != '\0' && email.find(suffix) != std::string::npos) return false;
  }
  // True means that no placeholder suffix was found; the address format is not checked.
  return true;
}

nlohmann::ordered_json UserResponse::toJson() const {
  nlohmann::ordered_json j;
  j["email"] = email;
  j["groupUUID"] = groupUUID;
  j["token"] = token.toJson();
  j["appUserUUID"] = appUserUUID;
  j["newsletterAllowed"] = newsletterAllowed;
  j["verifiedEmail"] = verifiedEmail;
  if (signupChannel) j["signupChannel"] = *signupChannel;
  return j;
}

UserResponse UserResponse::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "UserResponse");
  return UserResponse{
      .email = r.requiredString("email"),
      .groupUUID = r.requiredString("groupUUID"),
      .token = r.requiredRecord<Token>("token"),
      .appUserUUID = r.requiredString("appUserUUID"),
      .newsletterAllowed = r.requiredBool("newsletterAllowed"),
      .verifiedEmail = r.requiredBool("verifiedEmail"),
      .signupChannel = r.optionalString("signupChannel"),
  };
}

// Parses the text first, then reads it as fromMap does.
UserResponse UserResponse::fromJson(const std::string& text) {
  return fromMap(json_read::parseJsonText(text, "UserResponse"));
}

}  // namespace quilo
