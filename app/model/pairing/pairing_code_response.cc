/*
 * Maps the code and its nested account to and from JSON, leaving the account to UserResponse; a
 * failure in there is raised again prefixed with "PairingCodeResponse.user: ".
 */
#include "model/pairing/pairing_code_response.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json PairingCodeResponse::toJson() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["user"] = user.toJson();
  return j;
}

PairingCodeResponse PairingCodeResponse::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "PairingCodeResponse");
  return PairingCodeResponse{
      .code = r.requiredString("code"),
      .user = r.requiredRecord<UserResponse>("user"),
  };
}

}  // namespace quilo
