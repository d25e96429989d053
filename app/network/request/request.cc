/*
 * Converts request methods to and from their names through one shared table, and fills the
 * placeholders of endpoint path templates.
 */
#include "network/request/request.h"

#include <glib.h>

#include <stdexcept>

#include "base/gobject_ptr.h"
namespace quilo {

namespace request_method {
namespace {
// Both directions search this table, so a new RequestMethod needs a row here; without one,
// wireName() throws for it.
constexpr std::pair<RequestMethod, const char*> kNames[] = {
    {RequestMethod::get, "get"},        {RequestMethod::post, "post"},   {RequestMethod::put, "put"},
    {RequestMethod::delete_, "delete"}, {RequestMethod::patch, "patch"}, {RequestMethod::head, "head"},
};
}  // namespace

std::string wireName(RequestMethod method) {
  for (const auto& [m, name] : kNames) {
    if (m == method) {
      std::string upper = name;
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return upper;
    }
  }
  throw std::invalid_argument("unknown request method");
}

RequestMethod fromName(const std::string& name) {
  std::string lower = name;
  // Case does not matter: "Post" and "POST" both find post. The cast is needed because
  // std::tolower is undefined for negative char values.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [m, n] : kNames) {
    if (lower == n) return m;
  }
  throw std::invalid_argument("unknown request method: " + name);
}
}  // namespace request_method

std::string expandPath(const std::string& basePath, const std::map<std::string, std::string>& parameters) {
  std::string path = basePath;
  for (const auto& [name, raw] : parameters) {
    // Escaped, so that a value can never add path segments ("/", "..") or a query.
    const std::string value = takeString(g_uri_escape_string(raw.c_str(), nullptr, TRUE));
    const std::string token = "{" + name + "}";
    // Fills repeated placeholders too, and searches on behind each inserted value. With deviceId
    // "a/b", "devices/{deviceId}" becomes "devices/a%2Fb". A placeholder without a parameter stays
    // as it is, and a parameter without a placeholder is ignored.
    for (auto pos = path.find(token); pos != std::string::npos; pos = path.find(token, pos + value.size())) {
      path.replace(pos, token.size(), value);
    }
  }
  return path;
}

}  // namespace quilo
