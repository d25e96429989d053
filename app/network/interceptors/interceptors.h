// The four interceptors of the backend client, in their order.
#pragma once

#include <memory>

#include "base/single_flight.h"
#include "network/api_client.h"
#include "network/http_client.h"

namespace quilo {

class KeyValueStore;

// Adds "x-device-uuid" when the registry property "deviceId" is set.
class DeviceIdInterceptor : public Interceptor {
 public:
  void onRequest(RequestOptions& request) override;
};

// Adds "x-user-uuid" when the registry property "userId" is set.
class UserIdInterceptor : public Interceptor {
 public:
  void onRequest(RequestOptions& request) override;
};

// Logs requests, responses and failures (type http); secrets never reach the log.
class HttpLoggingInterceptor : public Interceptor {
 public:
  void onRequest(RequestOptions& request) override;
  void onResponse(const HttpResponse& response) override;
  Task<std::optional<HttpResponse>> onError(const HttpClientError& error) override;

  // Whether headers and bodies of this request may be logged.
  static bool isLoggable(const RequestOptions& request);
  // A header value or JSON body with secrets replaced by "***".
  static std::string maskedHeader(const std::string& name, const std::string& value);
  static std::string maskedBody(const std::string& body);
  // The address with the value of a "pairingCode" query parameter masked.
  static std::string maskedUri(const std::string& uri);
};

// On a 401, renews the sign-in and repeats the call with the new access token. One renewal
// runs at a time, shared by every call that fails meanwhile; a call sent with a token that
// has been replaced since just repeats with the stored one.
class RefreshTokenInterceptor : public Interceptor {
 public:
  RefreshTokenInterceptor(std::weak_ptr<HttpClient> client, std::shared_ptr<KeyValueStore> store,
                          SignInRefusedHandler onSignInRefused)
      : client_(std::move(client)), store_(std::move(store)), onSignInRefused_(std::move(onSignInRefused)) {}

  Task<std::optional<HttpResponse>> onError(const HttpClientError& error) override;

 private:
  struct Token {
    std::string accessToken;
    std::string refreshToken;
  };
  // The access token to repeat `failed` with; throws when there is none.
  Task<std::string> currentAccessToken(std::shared_ptr<HttpClient> client, const HttpClientError& error);
  Task<std::optional<Token>> refresh(std::shared_ptr<HttpClient> client);
  Task<void> signInRefused(const HttpClientError& error);

  std::weak_ptr<HttpClient> client_;
  std::shared_ptr<KeyValueStore> store_;
  SignInRefusedHandler onSignInRefused_;
  SingleFlight<std::optional<Token>> refreshing_;
};

}  // namespace quilo
