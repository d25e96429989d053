/*
 * Sends backend calls through a shared HTTP client and turns its failures into application
 * exceptions. performRequest expands the path, lays the call's headers over those of the new
 * request, awaits the fetch and returns the JSON body. On the way, updateOptions attaches the
 * unexpanded path to the request, and mapClientError later uses it to recognise a sign-in refresh.
 * Status codes decide the exception type, while a readable error body is only added detail.
 */
#include "network/api_client.h"

#include <random>

#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "model/error_response.h"
#include "model/exceptions.h"
#include "network/interceptors/interceptors.h"
#include "quilo/build_config.h"

namespace quilo {

std::string generateRequestIdHeader() {
  static const char kPool[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 random{std::random_device{}()};
  // Both bounds are inclusive: 0 to 61 covers the 62 characters of the pool and leaves out its
  // terminating zero.
  std::uniform_int_distribution<int> pick(0, 61);
  std::string id = "linux-";
  for (int i = 0; i < 5; ++i) id += kPool[pick(random)];
  return id;
}

Options withXApiKey() { return Options{"", {{"X-API-Key", build::kApiKey}}, {}}; }

// A missing token is treated as empty text, which gives "Bearer " with nothing after it.
Options withAuthorizationHeaders(const KeyValueStore& store) {
  return Options{"", {{"Authorization", createBearerAccessToken(store.getString("accessToken").value_or(""))}}, {}};
}

Options withHeaders(std::map<std::string, std::string> headers) { return Options{"", std::move(headers), {}}; }

std::string createBearerAccessToken(const std::string& token) { return "Bearer " + token; }

Options updateOptions(std::optional<Options> options, RequestMethod method, const std::string& basePath) {
  // The caller's headers survive, but its method and extra values are overwritten. That is why
  // helpers such as withXApiKey can leave the method empty.
  Options out = options.value_or(Options{});
  out.method = request_method::wireName(method);
  out.extra = {{"basePath", basePath}};
  return out;
}

std::shared_ptr<HttpClient> getDio(const std::string& userAgent, ApiClientSettings settings,
                                   std::shared_ptr<KeyValueStore> store, SignInRefusedHandler onSignInRefused) {
  BaseOptions base;
  base.baseUrl = settings.baseUrl;
  base.connectTimeout = settings.connectTimeout;
  base.receiveTimeout = settings.receiveTimeout;
  base.contentType = "application/json";
  base.extraCaFile = settings.extraCaFile;
  base.headers = {{"Accept-Language", settings.languageCode},
                  {"x-request-id", generateRequestIdHeader()},
                  {"User-Agent", userAgent}};
  // The client has to exist before its interceptors are listed, because the refresh interceptor
  // takes it as an argument.
  auto client = std::make_shared<HttpClient>(std::move(base));
  client->interceptors() = {
      std::make_shared<DeviceIdInterceptor>(),
      std::make_shared<UserIdInterceptor>(),
      std::make_shared<HttpLoggingInterceptor>(),
      std::make_shared<RefreshTokenInterceptor>(client, std::move(store), std::move(onSignInRefused)),
  };
  return client;
}

namespace {

// The backend's error body, when the answer carries one: a proxy or gateway answers with HTML
// or with JSON of its own, and that must not hide what the status says.
std::optional<ErrorResponse> errorBodyOf(const HttpClientError& error) {
  // Only a JSON object is tried; an HTML page or a bare array gives no body, and so does an object
  // that fromMap rejects.
  if (!error.response() || !error.response()->data.is_object()) return std::nullopt;
  try {
    return ErrorResponse::fromMap(error.response()->data);
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

// Looks at the attached unexpanded path first and at the request's own path as well, so a request
// made without updateOptions is recognised too.
bool isRefreshCall(const RequestOptions& request) {
  const auto basePath = request.extra.count("basePath") ? request.extra.at("basePath") : std::string();
  return request.method == "POST" && (basePath == kRefreshTokenPath || request.path == kRefreshTokenPath);
}

}  // namespace

std::exception_ptr mapClientError(const HttpClientError& error) {
  switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::badCertificate:
    case HttpErrorKind::cancel:
    // A rejected certificate and a cancelled call end up here too, together with the time-outs.
    case HttpErrorKind::connectionError: return std::make_exception_ptr(NoInternetException(error.toString()));
    case HttpErrorKind::unknown:
    case HttpErrorKind::badResponse: break;
  }
  if (error.kind() == HttpErrorKind::unknown || !error.response()) {
    return std::make_exception_ptr(GeneralException(errorBodyOf(error), error.toString()));
  }
  const int status = error.response()->statusCode;
  if (status == 401 || status == 403) return std::make_exception_ptr(UnauthorizedException(error.toString()));
  // Must come before the general 404 test: a 404 from the refresh call means the sign-in is no
  // longer accepted, while elsewhere it becomes NotFoundException.
  if (status == 404 && isRefreshCall(error.requestOptions())) {
    return std::make_exception_ptr(UnauthorizedException(error.toString()));
  }
  const auto body = errorBodyOf(error);
  if (status == 404) return std::make_exception_ptr(NotFoundException(body, error.toString()));
  // 509 is outside both ranges and falls through to BadResponseException, as do 409 or 422.
  if ((status >= 500 && status <= 508) || status == 510 || status == 511) {
    return std::make_exception_ptr(ServerErrorException(body, error.toString()));
  }
  return std::make_exception_ptr(BadResponseException(body, error.toString()));
}

namespace {
// Strings are taken out directly because dump would keep their JSON quotes: "en" stays en, 5
// becomes 5, and a list gives its JSON text such as [1,2].
std::string queryText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump();
}
}  // namespace

Task<nlohmann::json> performRequest(std::shared_ptr<HttpClient> client, DioRequest call) {
  // This reference stays valid across the await because `call` is a by-value parameter kept in the
  // coroutine's frame.
  const auto& endpoint = call.request;
  const std::string path =
      expandPath(endpoint.basePath, call.pathParameters.value_or(std::map<std::string, std::string>{}));
  // The send time-out is shared client state: set for calls with a body, cleared otherwise.
  client->options().sendTimeout =
      call.body ? std::optional<std::chrono::milliseconds>(std::chrono::seconds(15)) : std::nullopt;
  Options options = updateOptions(call.options, endpoint.method, endpoint.basePath);

  RequestOptions request = client->newRequest(options.method, path);
  // Assignment by name lets a header of this call replace a default of the same name.
  for (const auto& [name, value] : options.headers) request.headers[name] = value;
  request.extra = options.extra;
  request.body = call.body;
  // Photo uploads carry a whole file.
  if (call.body && std::holds_alternative<MultipartForm>(*call.body)) request.bodyLimit = kLargeBodyLimit;
  if (call.queryParameters) {
    for (const auto& [name, value] : *call.queryParameters) request.query.emplace_back(name, queryText(value));
  }

  std::exception_ptr failure;
  HttpResponse response;
  try {
    auto fetching = client->fetch(std::move(request));
    response = co_await fetching;
  } catch (const HttpClientError& e) {
    failure = mapClientError(e);
  }
  // Errors other than HttpClientError are not caught above and reach the caller unmapped.
  if (failure) std::rethrow_exception(failure);
  // Covers an answer that fetch returned without raising an error; a 304, for example, ends here
  // with no body attached.
  if (response.statusCode < 200 || response.statusCode > 299) throw GeneralException();
  co_return response.data;
}

}  // namespace quilo
