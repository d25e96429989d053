// The backend API client: configuration, per-call options and performRequest with the mapping
// of failures to the application's exceptions.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/task.h"
#include "network/http_client.h"
#include "network/request/request.h"

namespace quilo {

class KeyValueStore;

inline constexpr const char* kRefreshTokenPath = "quilo2-controller/v1/refresh_token";

struct ApiClientSettings {
  std::string baseUrl;
  std::string languageCode = "en";
  std::string extraCaFile;
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds receiveTimeout{30000};
};

// "linux-" and five characters from a-z, A-Z, 0-9.
std::string generateRequestIdHeader();

Options withXApiKey();
Options withAuthorizationHeaders(const KeyValueStore& store);
Options withHeaders(std::map<std::string, std::string> headers);
std::string createBearerAccessToken(const std::string& token);
Options updateOptions(std::optional<Options> options, RequestMethod method, const std::string& basePath);

// Runs when the backend refuses the sign-in refresh: forget the signed-in user.
using SignInRefusedHandler = std::function<Task<void>()>;

// The one shared client with its default headers and interceptors (device id, user id,
// logging, sign-in refresh).
std::shared_ptr<HttpClient> getDio(const std::string& userAgent, ApiClientSettings settings,
                                   std::shared_ptr<KeyValueStore> store, SignInRefusedHandler onSignInRefused);

// One call; gives the decoded body or raises the mapped exception.
Task<nlohmann::json> performRequest(std::shared_ptr<HttpClient> client, DioRequest request);

// One call converted with `toObject` (a record's fromMap).
template <typename T>
Task<T> performRequest(std::shared_ptr<HttpClient> client, DioRequest request, T (*toObject)(const nlohmann::json&)) {
  auto call = performRequest(std::move(client), std::move(request));
  nlohmann::json body = co_await call;
  co_return toObject(body);
}

// Maps a client error to the application's exception (the failure mapping table).
std::exception_ptr mapClientError(const HttpClientError& error);

}  // namespace quilo
