/*
 * Converts the sign-in tokens to and from JSON, with scope as the optional field.
 */
#include "model/auth/token.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json Token::toJson() const {
  nlohmann::ordered_json j;
  j["accessToken"] = accessToken;
  j["refreshToken"] = refreshToken;
  j["tokenType"] = tokenType;
  // An unset scope leaves the key out instead of writing null; an empty one is still written.
  if (scope) j["scope"] = *scope;
  return j;
}

Token Token::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "Token");
  return Token{
      .accessToken = r.requiredString("accessToken"),
      .refreshToken = r.requiredString("refreshToken"),
      .tokenType = r.requiredString("tokenType"),
      .scope = r.optionalString("scope"),
  };
}

}  // namespace quilo
