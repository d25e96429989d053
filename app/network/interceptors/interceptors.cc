/*
 * Hooks that HttpClient runs around each call: two add identity headers, one logs with secrets
 * masked, and one answers a 401 by renewing the access token and repeating the call. The repeat
 * goes through the client's fetch again, so it passes the same hooks, and a counter in the
 * request's `extra` map keeps this recursion finite. Renewals go through one shared `refreshing_`
 * object, and the tokens live in the key-value store, where a refused call can see whether another
 * one has already renewed them.
 */
#include "network/interceptors/interceptors.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "base/json_parse.h"
#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "model/exceptions.h"
#include "service/logger/logger.h"

namespace quilo {

// Read from the properties on each request, so a changed id applies to the next call. Without a
// stored id no header is added.
void DeviceIdInterceptor::onRequest(RequestOptions& request) {
  if (auto id = getProperty(property::kDeviceId)) request.headers["x-device-uuid"] = *id;
}

void UserIdInterceptor::onRequest(RequestOptions& request) {
  if (auto id = getProperty(property::kUserId)) request.headers["x-user-uuid"] = *id;
}

namespace {

struct NotLogged {
  const char* method;
  const char* path;
};
// Calls whose headers and bodies stay out of the log. Method and base path must both match
// exactly, so another method on the same path is logged in full; a new call that carries secrets
// needs its own entry.
constexpr NotLogged kNotLoggedRequests[] = {
    {"PUT", "quilo2-controller/v1/users/change_password"},
    {"POST", "quilo2-controller/v1/users/register/free"},
    {"POST", "quilo2-controller/v1/users/login"},
    {"POST", "quilo2-controller/v1/users/login/apple"},
    {"POST", "quilo2-controller/v1/users/login/google"},
    {"POST", "quilo2-controller/v1/pairing_codes/generate"},
    {"POST", "quilo2-controller/v1/pairing_codes/consume"},
    {"POST", "quilo2-controller/v1/users/upgrade_anonymous"},
    {"POST", "quilo2-controller/v1/refresh_token"},
    {"GET", "quilo2-controller/v1/settings"},
    {"POST", "quilo2-controller/v1/feedback"},
};

// "token" and "password" match anywhere in the name, so "accessToken" is masked. "code" must be
// the whole name, which leaves "errorCode" readable in the log.
bool isSecretName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("token") != std::string::npos || name.find("password") != std::string::npos || name == "apikey" ||
         name == "code" || name == "pairingcode";
}

void maskJson(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Only plain values are replaced; an object or array under such a name is searched in turn.
      // {"refreshToken":"abc","user":{"id":1}} becomes {"refreshToken":"***","user":{"id":1}}.
      if (isSecretName(it.key()) && !it->is_object() && !it->is_array()) {
        *it = "***";
      } else {
        maskJson(*it);
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) maskJson(item);
  }
}

void log(LogLevel level, std::string text) {
  if (level == LogLevel::error) {
    Logger::error(LogType::http, std::move(text));
  } else {
    Logger::debug(LogType::http, std::move(text));
  }
}

std::string bodyText(const RequestBody& body) {
  if (const auto* text = std::get_if<std::string>(&body)) return HttpLoggingInterceptor::maskedBody(*text);
  const auto& form = std::get<MultipartForm>(body);
  // Lists a form's files by name and size, leaving out their bytes and the plain form fields.
  std::string out = "multipart form:";
  for (const auto& file : form.files)
    out += " " + file.field + "=" + file.fileName + " (" + std::to_string(file.bytes.size()) + " bytes)";
  return out;
}

}  // namespace

// Decides about headers and bodies only; address, method and status are logged either way. A
// request without "basePath" cannot be matched to the table and counts as loggable.
bool HttpLoggingInterceptor::isLoggable(const RequestOptions& request) {
  auto it = request.extra.find("basePath");
  if (it == request.extra.end()) return true;
  for (const auto& entry : kNotLoggedRequests) {
    if (request.method == entry.method && it->second == entry.path) return false;
  }
  return true;
}

std::string HttpLoggingInterceptor::maskedHeader(const std::string& name, const std::string& value) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "authorization" || lower == "x-api-key" ? "***" : value;
}

std::string HttpLoggingInterceptor::maskedUri(const std::string& uri) {
  // A pairing code in a query lets whoever reads the log join the group while it is valid.
  static constexpr std::string_view kCode = "pairingCode=";
  std::string out = uri;
  // Each search resumes at the value just replaced, so the loop moves forward and ends.
  // "?pairingCode=123&x=1" becomes "?pairingCode=***&x=1"; a code at the end of the address is
  // replaced up to the end.
  for (auto at = out.find(kCode); at != std::string::npos; at = out.find(kCode, at)) {
    at += kCode.size();
    const auto end = out.find('&', at);
    out.replace(at, (end == std::string::npos ? out.size() : end) - at, "***");
  }
  return out;
}

std::string HttpLoggingInterceptor::maskedBody(const std::string& body) {
  auto json = tryParseJson(body);
  // Text that is not a JSON object or array has no names to match and is returned unchanged.
  if (!json || !(json->is_object() || json->is_array())) return body;
  maskJson(*json);
  return json->dump();
}

void HttpLoggingInterceptor::onRequest(RequestOptions& request) {
  log(LogLevel::debug, "*** Request ***");
  log(LogLevel::debug, "uri: " + maskedUri(request.uri()));
  log(LogLevel::debug, "method: " + request.method);
  if (!isLoggable(request)) return;
  log(LogLevel::debug, "responseType: ResponseType.json");
  log(LogLevel::debug, "headers:");
  for (const auto& [name, value] : request.headers) log(LogLevel::debug, name + " " + maskedHeader(name, value));
  if (request.body) log(LogLevel::debug, "data: " + bodyText(*request.body));
}

void HttpLoggingInterceptor::onResponse(const HttpResponse& response) {
  log(LogLevel::debug, "*** Response ***");
  log(LogLevel::debug, "uri: " + maskedUri(response.requestOptions.uri()));
  log(LogLevel::debug, "statusCode: " + std::to_string(response.statusCode));
  if (response.redirected) log(LogLevel::debug, "redirect: " + response.realUri);
  // Looked up in the request that was sent, not in the answer, so both log entries can be matched
  // by the same id.
  auto id = response.requestOptions.headers.find("x-request-id");
  if (id != response.requestOptions.headers.end()) log(LogLevel::debug, "Response request-id: " + id->second);
  if (!isLoggable(response.requestOptions)) return;
  log(LogLevel::debug, "headers:");
  for (const auto& [name, values] : response.headers) {
    std::string list = "[";
    for (std::size_t i = 0; i < values.size(); ++i) list += (i ? ", " : "") + maskedHeader(name, values[i]);
    log(LogLevel::debug, name + " " + list + "]");
  }
  if (!response.body.empty()) log(LogLevel::debug, "response body: " + maskedBody(response.body));
}

Task<std::optional<HttpResponse>> HttpLoggingInterceptor::onError(const HttpClientError& error) {
  log(LogLevel::error, "*** HttpClientError ***");
  log(LogLevel::error, "uri: " + maskedUri(error.requestOptions().uri()));
  log(LogLevel::error, error.toString());
  if (error.response() && isLoggable(error.requestOptions())) {
    log(LogLevel::error, maskedBody(error.response()->body));
  }
  // Logging does not settle the failure: an empty result passes it to the next interceptor.
  co_return std::nullopt;
}

namespace {

// How often one call may be repeated after a 401: once for a renewal, once more when another
// renewal replaced the token meanwhile.
constexpr int kMaxRefreshRetries = 2;

// The count travels as text in `extra`, since each repeat is a fresh fetch. No entry means a first
// attempt.
int refreshRetriesOf(const RequestOptions& request) {
  auto it = request.extra.find("refreshRetry");
  return it == request.extra.end() ? 0 : std::atoi(it->second.c_str());
}

std::optional<std::string> sentAuthorization(const RequestOptions& request) {
  auto it = request.headers.find("Authorization");
  return it == request.headers.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

Task<std::optional<RefreshTokenInterceptor::Token>> RefreshTokenInterceptor::refresh(
    std::shared_ptr<HttpClient> client) {
  auto refreshToken = store_->getString("refreshToken");
  // Without a refresh token nothing is sent, and currentAccessToken turns the empty result into
  // UnauthorizedException.
  if (!refreshToken) co_return std::nullopt;
  nlohmann::ordered_json body;
  body["refreshToken"] = *refreshToken;
  DioRequest call{Request{RequestMethod::post, kRefreshTokenPath}, RequestBody(body.dump()), std::nullopt, std::nullopt,
                  std::nullopt};
  auto calling = performRequest(client, call);
  nlohmann::json answer = co_await calling;
  // Both tokens are checked before either is stored, so an incomplete answer leaves the saved pair
  // untouched.
  if (!answer.is_object() || !answer.contains("accessToken") || !answer["accessToken"].is_string() ||
      !answer.contains("refreshToken") || !answer["refreshToken"].is_string()) {
    throw FormatException("Token: accessToken or refreshToken missing");
  }
  Token token{answer["accessToken"].get<std::string>(), answer["refreshToken"].get<std::string>()};
  // The backend has retired the old refresh token: both new ones are saved in one write, and
  // saved before any call repeats, so quitting meanwhile cannot keep one without the other.
  auto saving = store_->setStrings({{"accessToken", token.accessToken}, {"refreshToken", token.refreshToken}});
  if (!co_await saving) Logger::warning(LogType::http, "The renewed sign-in could not be saved; it holds for this run");
  co_return token;
}

// Ends by throwing, after the cleanup callback has finished, so callers need no return after
// awaiting it.
Task<void> RefreshTokenInterceptor::signInRefused(const HttpClientError& error) {
  if (onSignInRefused_) {
    auto cleaning = onSignInRefused_();
    co_await cleaning;
  }
  throw UnauthorizedException(error.toString());
}

Task<std::string> RefreshTokenInterceptor::currentAccessToken(std::shared_ptr<HttpClient> client,
                                                              const HttpClientError& error) {
  const auto sent = sentAuthorization(error.requestOptions());
  const auto stored = store_->getString("accessToken");
  // If the call went out with token A and the store now holds B, B is used without a renewal. This
  // is skipped while a renewal runs, because the stored token may be about to be replaced.
  if (!refreshing_.running() && sent && stored && *sent != createBearerAccessToken(*stored)) {
    co_return *stored;  // renewed since this call was sent
  }
  // A repeated call refused with the stored token: renewing again would not help.
  if (refreshRetriesOf(error.requestOptions()) > 0 && !refreshing_.running()) {
    throw UnauthorizedException(error.toString());
  }
  // The captured client pointer keeps the client alive until the renewal ends, whichever call
  // started it.
  std::function<Task<std::optional<Token>>()> start = [this, client] { return refresh(client); };
  auto joining = refreshing_.join(std::move(start));
  const std::optional<Token> token = co_await joining;
  // Repeating with no token, or with the very token just refused, would only bring the same 401.
  if (!token || (sent && *sent == createBearerAccessToken(token->accessToken))) {
    throw UnauthorizedException(error.toString());
  }
  co_return token->accessToken;
}

Task<std::optional<HttpResponse>> RefreshTokenInterceptor::onError(const HttpClientError& error) {
  // Time-outs and connection failures carry no response, so they pass on here and do not cost a
  // renewal.
  if (!error.response() || error.response()->statusCode != 401) co_return std::nullopt;
  // The client owns its interceptors through shared pointers; a strong pointer back would form a
  // cycle that keeps both alive.
  auto client = client_.lock();
  if (!client) co_return std::nullopt;

  const auto& failed = error.requestOptions();
  // A refused renewal must not lead to another one. It ends the sign-in instead, and signInRefused
  // throws, so the code below is not reached.
  if (failed.path.find("refresh_token") != std::string::npos) {
    auto refusing = signInRefused(error);
    co_await refusing;
  }
  const int retries = refreshRetriesOf(failed);
  // The first 401 has count 0 and its repeat carries 1; a second 401 may be repeated with 2, and a
  // third is refused here. The second repeat happens only if the token changed meanwhile or a
  // renewal is running.
  if (retries >= kMaxRefreshRetries) throw UnauthorizedException(error.toString());

  auto current = currentAccessToken(client, error);
  const std::string accessToken = co_await current;
  // A full copy keeps method, query, body and limits; only the authorization and the counter
  // differ.
  RequestOptions again = failed;
  again.headers["Authorization"] = createBearerAccessToken(accessToken);
  again.extra["refreshRetry"] = std::to_string(retries + 1);
  auto repeating = client->fetch(again);
  // The repeat's answer resolves the original failure, so the first caller sees an ordinary
  // response. If the repeat fails, its exception replaces the original error.
  co_return co_await repeating;
}

}  // namespace quilo
