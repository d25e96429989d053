/*
 * Converts the backend's error body to and from JSON; reading demands the two numbers and
 * tolerates missing texts.
 */
#include "model/error_response.h"

#include "base/exceptions.h"
#include "base/json_read.h"

namespace quilo {

nlohmann::ordered_json ErrorResponse::toJson() const {
  nlohmann::ordered_json j;
  j["errorCode"] = errorCode;
  j["status"] = status;
  // Unset texts are left out, so a body with neither text nor path holds just "errorCode" and
  // "status".
  if (exception) j["exception"] = *exception;
  if (message) j["message"] = *message;
  if (path) j["path"] = *path;
  return j;
}

ErrorResponse ErrorResponse::fromMap(const nlohmann::json& map) {
  json_read::Reader r(map, "ErrorResponse");
  ErrorResponse e;
  e.errorCode = r.requiredInt("errorCode");
  e.status = r.requiredInt("status");
  e.exception = r.optionalString("exception");
  e.message = r.optionalString("message");
  e.path = r.optionalString("path");
  return e;
}

}  // namespace quilo
