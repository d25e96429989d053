/*
 * Converts the reset request to and from JSON; the account is named by username, and lang is
 * passed on without a check.
 */
#include "model/auth/reset_password_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json ResetPasswordRequest::toJson() const {
  nlohmann::ordered_json j;
  j["lang"] = lang;
  j["username"] = username;
  return j;
}

ResetPasswordRequest ResetPasswordRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "ResetPasswordRequest");
  return ResetPasswordRequest{
      .lang = r.requiredString("lang"),
      .username = r.requiredString("username"),
  };
}

}  // namespace quilo
