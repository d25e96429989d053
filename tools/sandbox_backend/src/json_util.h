// Reading request records: strict member access with error answers.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses a request body that must be one JSON object; 400 otherwise.
Json parseObjectBody(std::string_view body);

// Required members: absent or null gives 400, a wrong type gives 400.
std::string requireString(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
std::vector<std::string> requireStringList(const Json& object, const char* key);

// Optional members: absent or null gives nothing, a wrong type gives 400.
std::optional<std::string> optionalString(const Json& object, const char* key);

// State and seed readers (no HTTP meaning): defaults for absent members.
std::string stringOr(const Json& object, const char* key, const std::string& fallback = {});
int64_t intOr(const Json& object, const char* key, int64_t fallback = 0);
bool boolOr(const Json& object, const char* key, bool fallback = false);

}  // namespace sandbox
