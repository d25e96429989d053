// Request routing: path templates with {parameters}, the header kind each endpoint
// requires, and the conversion of failures into error bodies.
#pragma once

#include "api_error.h"
#include "json_util.h"
#include "state_store.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sandbox {

// Which credential an endpoint takes: none, the app's API key or a user's bearer token.
enum class Access { none, apiKey, bearer };

// One incoming request as the handlers see it.
struct Call {
  std::string method;
  std::string path;  // as received, for error bodies
  std::vector<std::string> segments;
  std::map<std::string, std::string> headers;  // names in lower case
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> params;  // from the path template
  std::string body;
  std::string origin;  // e.g. https://127.0.0.1:8443

  // Filled in by authentication.
  std::string apiKey;
  std::string platform;
  std::string userUuid;
  std::string accessToken;

  std::optional<std::string> header(const std::string& lowerCaseName) const;
  const std::string& param(const std::string& name) const;
  std::optional<std::string> queryValue(const std::string& name) const;
  // The body as one JSON object; checks the content type first.
  Json jsonBody() const;
  // Media type of the body without parameters, in lower case.
  std::string contentType() const;
};

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply json(const OrderedJson& value, int status = 200);
  static Reply noContent();
  static Reply error(int status, ApiErrorCode code, const std::string& message, const std::string& path);
};

using Handler = std::function<Reply(Call&)>;
using Authenticator = std::function<void(Call&, Access)>;

class Router {
 public:
  // `pattern` is a path without leading slash, e.g. "quilo2-controller/v1/devices/{deviceId}".
  void add(const std::string& method, const std::string& pattern, Access access, Handler handler);
  void setAuthenticator(Authenticator authenticator) { authenticator_ = std::move(authenticator); }

  // Never throws: failures become error replies.
  Reply dispatch(Call& call) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Access access;
    Handler handler;
  };

  static bool matches(const Route& route, const std::vector<std::string>& segments,
                      std::map<std::string, std::string>* params);

  std::vector<Route> routes_;
  Authenticator authenticator_;
};

// Splits a decoded path into segments; empty segments ("//") are dropped.
std::vector<std::string> splitPath(const std::string& path);

}  // namespace sandbox
