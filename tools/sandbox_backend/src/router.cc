/*
 * Matches a request path and method to a registered handler and turns the outcome, including
 * exceptions, into a Reply. Patterns and request paths go through the same splitting, so they are
 * compared segment by segment. dispatch() picks the route, fills the path parameters, runs the
 * authenticator if there is one, and then the handler. Handlers can therefore throw ApiError from
 * any depth, for instance through jsonBody(), and the client still gets a formed error body.
 */
#include "router.h"

#include "wire.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace sandbox {

// The name must already be in lower case, as the keys are; it isn't converted here.
std::optional<std::string> Call::header(const std::string& lowerCaseName) const {
  auto it = headers.find(lowerCaseName);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

const std::string& Call::param(const std::string& name) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kEmpty;
  auto it = params.find(name);
  return it == params.end() ? kEmpty : it->second;
}

std::optional<std::string> Call::queryValue(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::string Call::contentType() const {
  std::string type = header("content-type").value_or("");
  // Drops parameters and normalizes the rest: "Application/JSON; charset=utf-8" becomes
  // "application/json".
  type = type.substr(0, type.find(';'));
  type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

Json Call::jsonBody() const {
  // Tested first, so an empty body gives 400 even when the content type is wrong too.
  if (body.empty()) {
    throw ApiError(400, ApiErrorCode::badRequestError, "Request body is missing");
  }
  if (contentType() != "application/json") {
    throw ApiError(415, ApiErrorCode::badRequestError, "Content type must be application/json");
  }
  return parseObjectBody(body);
}

Reply Reply::json(const OrderedJson& value, int status) {
  Reply reply;
  reply.status = status;
  reply.contentType = "application/json";
  reply.body = value.dump();
  return reply;
}

Reply Reply::noContent() {
  Reply reply;
  reply.status = 204;
  return reply;
}

Reply Reply::error(int status, ApiErrorCode code, const std::string& message, const std::string& path) {
  return json(errorResponseJson(status, code, message, path), status);
}

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Empty segments are skipped: "//a/b/" gives "a" and "b", and "/" gives none. Leading,
    // trailing and doubled slashes thus make no difference to matching.
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

void Router::add(const std::string& method, const std::string& pattern, Access access, Handler handler) {
  routes_.push_back({method, splitPath(pattern), access, std::move(handler)});
}

bool Router::matches(const Route& route, const std::vector<std::string>& segments,
                     std::map<std::string, std::string>* params) {
  if (route.segments.size() != segments.size()) return false;
  std::map<std::string, std::string> found;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& part = route.segments[i];
    // "{id}" captures the segment under "id". "{}" has no name and is compared as literal text.
    if (part.size() > 2 && part.front() == '{' && part.back() == '}') {
      found[part.substr(1, part.size() - 2)] = segments[i];
    } else if (part != segments[i]) {
      return false;
    }
  }
  // Written only after a full match, so a failed attempt leaves the caller's map untouched.
  if (params) *params = std::move(found);
  return true;
}

Reply Router::dispatch(Call& call) const {
  try {
    call.segments = splitPath(call.path);

    // Literal segments win over parameters when two templates fit the same path.
    const Route* chosen = nullptr;
    // Starts below zero so that a route without any literal segment can still be chosen.
    int chosenLiterals = -1;
    std::vector<std::string> allowed;
    for (const Route& route : routes_) {
      if (!matches(route, call.segments, nullptr)) continue;
      // HEAD requests are served by GET routes.
      bool methodFits = route.method == call.method || (call.method == "HEAD" && route.method == "GET");
      if (!methodFits) {
        allowed.push_back(route.method);
        continue;
      }
      int literals =
          static_cast<int>(std::count_if(route.segments.begin(), route.segments.end(),
                                         [](const std::string& s) { return s.empty() || s.front() != '{'; }));
      // For "/users/me", the pattern "/users/me" scores 2 and beats "/users/{id}" with 1. On a tie
      // the route added first stays.
      if (literals > chosenLiterals) {
        chosen = &route;
        chosenLiterals = literals;
      }
    }
    if (!chosen) {
      // The path exists but not for this method, so the answer is 405 with the fitting methods in
      // Allow, such as "GET, POST".
      if (!allowed.empty()) {
        std::string allow;
        for (const std::string& method : allowed) allow += (allow.empty() ? "" : ", ") + method;
        Reply reply = Reply::error(405, ApiErrorCode::badRequestError, "Method " + call.method + " is not allowed here",
                                   call.path);
        reply.headers.emplace_back("Allow", allow);
        return reply;
      }
      throw ApiError(404, ApiErrorCode::notFound, "No endpoint at this path");
    }
    // Matched a second time to capture the parameters, which the search above didn't collect. They
    // are ready before the authenticator and the handler run.
    matches(*chosen, call.segments, &call.params);
    if (authenticator_) authenticator_(call, chosen->access);
    return chosen->handler(call);
  } catch (const ApiError& error) {
    return Reply::error(error.status(), error.code(), error.what(), call.path);
  } catch (const std::exception& error) {
    // The detail goes only to standard error; the client gets a generic 500.
    std::cerr << "sandbox_backend: internal error on " << call.method << " " << call.path << ": " << error.what()
              << std::endl;
    return Reply::error(500, ApiErrorCode::internalServerError, "Internal server error", call.path);
  }
}

}  // namespace sandbox
