#include "network/interceptors/interceptors.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "model/exceptions.h"
#include "service/logger/logger.h"

namespace quilo {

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

bool isSecretName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("token") != std::string::npos || name.find("password") != std::string::npos ||
         name == "apikey" || name == "code" || name == "pairingcode";
}

void maskJson(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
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
  std::string out = "multipart form:";
  for (const auto& file : form.files) out += " " + file.field + "=" + file.fileName + " (" + std::to_string(file.bytes.size()) + " bytes)";
  return out;
}

}  // namespace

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
  for (auto at = out.find(kCode); at != std::string::npos; at = out.find(kCode, at)) {
    at += kCode.size();
    const auto end = out.find('&', at);
    out.replace(at, (end == std::string::npos ? out.size() : end) - at, "***");
  }
  return out;
}

std::string HttpLoggingInterceptor::maskedBody(const std::string& body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !(json.is_object() || json.is_array())) return body;
  maskJson(json);
  return json.dump();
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
  co_return std::nullopt;
}

Task<std::optional<RefreshTokenInterceptor::Token>> RefreshTokenInterceptor::refresh(std::shared_ptr<HttpClient> client) {
  auto refreshToken = store_->getString("refreshToken");
  if (!refreshToken) co_return std::nullopt;
  nlohmann::ordered_json body;
  body["refreshToken"] = *refreshToken;
  DioRequest call{Request{RequestMethod::post, kRefreshTokenPath}, RequestBody(body.dump()), std::nullopt, std::nullopt,
                  std::nullopt};
  auto calling = performRequest(client, call);
  nlohmann::json answer = co_await calling;
  if (!answer.is_object() || !answer.contains("accessToken") || !answer["accessToken"].is_string() ||
      !answer.contains("refreshToken") || !answer["refreshToken"].is_string()) {
    throw FormatException("Token: accessToken or refreshToken missing");
  }
  Token token{answer["accessToken"].get<std::string>(), answer["refreshToken"].get<std::string>()};
  // Not waited for: a refresh that starts meanwhile reads the older tokens.
  spawn([](std::shared_ptr<KeyValueStore> store, Token t) -> Task<void> {
    auto writeAccess = store->setString("accessToken", t.accessToken);
    co_await writeAccess;
    auto writeRefresh = store->setString("refreshToken", t.refreshToken);
    co_await writeRefresh;
  }(store_, token));
  co_return token;
}

Task<std::optional<HttpResponse>> RefreshTokenInterceptor::onError(const HttpClientError& error) {
  if (!error.response() || error.response()->statusCode != 401) co_return std::nullopt;
  auto client = client_.lock();
  if (!client) co_return std::nullopt;

  const auto& failed = error.requestOptions();
  if (failed.path.find("refresh_token") != std::string::npos) {
    if (onSignInRefused_) {
      auto cleaning = onSignInRefused_();
      co_await cleaning;
    }
    throw UnauthorizedException(error.toString());
  }

  const auto accessBefore = store_->getString("accessToken");
  // A repeated call refused again is refreshed again only when the stored token changed since.
  if (failed.extra.count("refreshRetry") &&
      failed.headers.count("Authorization") &&
      failed.headers.at("Authorization") == createBearerAccessToken(accessBefore.value_or(""))) {
    throw UnauthorizedException(error.toString());
  }
  std::optional<Token> token;
  std::exception_ptr refreshFailure;
  try {
    auto refreshing = refresh(client);
    token = co_await refreshing;
  } catch (const HttpClientException&) {
    refreshFailure = std::current_exception();
  }
  if (refreshFailure) std::rethrow_exception(refreshFailure);
  if (!token || (accessBefore && token->accessToken == *accessBefore)) {
    throw UnauthorizedException(error.toString());
  }
  RequestOptions again = failed;
  again.headers["Authorization"] = createBearerAccessToken(token->accessToken);
  again.extra["refreshRetry"] = "1";
  auto repeating = client->fetch(again);
  co_return co_await repeating;
}

}  // namespace quilo
