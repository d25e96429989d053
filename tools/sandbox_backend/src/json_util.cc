/*
 * Reads typed members out of parsed JSON in two styles. The require and optional readers serve
 * request bodies and report problems by throwing ApiError with status 400, while the Or readers
 * never complain about a type and return the fallback. Both look members up through one helper, so
 * an explicit null counts as absent everywhere.
 */
#include "json_util.h"

#include "api_error.h"

namespace sandbox {
namespace {

// The result points into object, so it is valid only while that value lives unchanged. For a
// non-object, find() returns end() and the member counts as absent.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void missing(const char* key) {
  throw ApiError(400, ApiErrorCode::badRequest, std::string("Missing member \"") + key + "\"");
}

[[noreturn]] void wrongType(const char* key, const char* type) {
  throw ApiError(400, ApiErrorCode::badRequest, std::string("Member \"") + key + "\" must be " + type);
}

}  // namespace

Json parseObjectBody(std::string_view body) {
  // With exceptions off, malformed text yields a discarded value, which is turned into a 400 here.
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    throw ApiError(400, ApiErrorCode::badRequestError, "Request body is not valid JSON");
  }
  if (!parsed.is_object()) {
    throw ApiError(400, ApiErrorCode::badRequestError, "Request body must be a JSON object");
  }
  return parsed;
}

std::string requireString(const Json& object, const char* key) {
  const Json* value = member(object, key);
  // missing() and wrongType() never return, so value is non-null from here on.
  if (!value) missing(key);
  if (!value->is_string()) wrongType(key, "a string");
  return value->get<std::string>();
}

bool requireBool(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) missing(key);
  if (!value->is_boolean()) wrongType(key, "a boolean");
  return value->get<bool>();
}

std::vector<std::string> requireStringList(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) missing(key);
  if (!value->is_array()) wrongType(key, "an array of strings");
  std::vector<std::string> result;
  for (const Json& item : *value) {
    // One bad item rejects the whole list: ["a", 1] gives 400. An empty array is accepted.
    if (!item.is_string()) wrongType(key, "an array of strings");
    result.push_back(item.get<std::string>());
  }
  return result;
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongType(key, "a string");
  return value->get<std::string>();
}

std::string stringOr(const Json& object, const char* key, const std::string& fallback) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

int64_t intOr(const Json& object, const char* key, int64_t fallback) {
  const Json* value = member(object, key);
  // Only integers count: 5 is returned as is, but 5.0 and "5" give the fallback.
  return value && value->is_number_integer() ? value->get<int64_t>() : fallback;
}

bool boolOr(const Json& object, const char* key, bool fallback) {
  const Json* value = member(object, key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace sandbox
