// The shared HTTP client on libsoup: base options, time-outs by phase (connect, send, receive),
// interceptors with request, response and error hooks, TLS verified against the system store
// plus an optional extra CA.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobject_ptr.h"
#include "base/task.h"
#include "model/exceptions.h"
#include "network/request/request.h"

typedef struct _SoupSession SoupSession;
typedef struct _GTlsDatabase GTlsDatabase;

namespace quilo {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::map<std::string, std::string, CaseInsensitiveLess>;

// What one call may send or receive: API records are small; photo uploads and image downloads
// ask for the large limit.
inline constexpr std::size_t kDefaultBodyLimit = 2u << 20;
inline constexpr std::size_t kLargeBodyLimit = 16u << 20;

// One request as it travels through the interceptors.
struct RequestOptions {
  std::string method = "GET";
  std::string baseUrl;
  std::string path;  // relative to baseUrl, or absolute
  std::vector<std::pair<std::string, std::string>> query;
  Headers headers;
  std::map<std::string, std::string> extra;  // "basePath"
  std::optional<RequestBody> body;
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds receiveTimeout{30000};
  std::optional<std::chrono::milliseconds> sendTimeout;
  // Longer request or response bodies fail the call (badResponse) instead of being held.
  std::size_t bodyLimit = kDefaultBodyLimit;

  // The full address with the query string.
  std::string uri() const;
};

struct HttpResponse {
  int statusCode = 0;
  std::string body;     // raw text
  nlohmann::json data;  // decoded JSON, or the text itself
  std::vector<std::pair<std::string, std::vector<std::string>>> headers;
  std::string realUri;
  bool redirected = false;
  RequestOptions requestOptions;
};

enum class HttpErrorKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,
  cancel,
  connectionError,
  unknown
};
const char* httpErrorKindName(HttpErrorKind kind);

// An error of the client itself: a failed connection, a time-out, a refused certificate or a
// response outside 200..299.
class HttpClientError : public HttpClientException {
 public:
  HttpClientError(HttpErrorKind kind, RequestOptions options, std::optional<HttpResponse> response,
                  std::string message);
  HttpErrorKind kind() const { return kind_; }
  const RequestOptions& requestOptions() const { return options_; }
  const std::optional<HttpResponse>& response() const { return response_; }
  std::string toString() const;

 private:
  HttpErrorKind kind_;
  RequestOptions options_;
  std::optional<HttpResponse> response_;
};

class HttpClient;

class Interceptor {
 public:
  virtual ~Interceptor() = default;
  virtual void onRequest(RequestOptions&) {}
  virtual void onResponse(const HttpResponse&) {}
  // Gives a response to resolve the failure, nothing to pass it on, or throws to reject it.
  virtual Task<std::optional<HttpResponse>> onError(const HttpClientError&) { co_return std::nullopt; }
};

struct BaseOptions {
  std::string baseUrl;
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds receiveTimeout{30000};
  std::optional<std::chrono::milliseconds> sendTimeout;
  std::string contentType = "application/json";
  Headers headers;
  std::string extraCaFile;  // trusted besides the system store (local sandbox, tests)
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  explicit HttpClient(BaseOptions options);
  ~HttpClient();
  // One session per client: it holds the connections and cookies.
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  BaseOptions& options() { return options_; }
  std::vector<std::shared_ptr<Interceptor>>& interceptors() { return interceptors_; }

  // A request with the base options applied.
  RequestOptions newRequest(std::string method, std::string path) const;

  // Sends through every interceptor. Throws HttpClientError (or what an interceptor rejects with).
  Task<HttpResponse> fetch(RequestOptions request);

 private:
  Task<HttpResponse> send(RequestOptions request);

  BaseOptions options_;
  std::vector<std::shared_ptr<Interceptor>> interceptors_;
  GObjectPtr<SoupSession> session_;
  GObjectPtr<GTlsDatabase> extraCa_;
};

}  // namespace quilo
