/*
 * Converts the refresh body to and from a JSON object whose single key, refreshToken, is read as a
 * required string.
 */
#include "model/auth/refresh_token_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json RefreshTokenRequest::toJson() const {
  nlohmann::ordered_json j;
  j["refreshToken"] = refreshToken;
  return j;
}

RefreshTokenRequest RefreshTokenRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "RefreshTokenRequest");
  return RefreshTokenRequest{.refreshToken = r.requiredString("refreshToken")};
}

}  // namespace quilo
