/*
 * Converts the sign-in body to and from JSON; ordered_json keeps the keys in the order they are
 * assigned, where plain json would sort them.
 */
#include "model/auth/login_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json LoginRequest::toJson() const {
  nlohmann::ordered_json j;
  j["deviceUUID"] = deviceUUID;
  j["username"] = username;
  j["password"] = password;
  return j;
}

LoginRequest LoginRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "LoginRequest");
  return LoginRequest{
      .deviceUUID = r.requiredString("deviceUUID"),
      .username = r.requiredString("username"),
      .password = r.requiredString("password"),
  };
}

}  // namespace quilo
