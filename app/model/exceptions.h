// The application's expected failures: those the backend described (with its error body) and
// those of the HTTP client, sign-in, feedback, babies and the broker link.
#pragma once

#include <optional>
#include <string>

#include "base/exceptions.h"
#include "model/error_response.h"

namespace quilo {

// A failure the backend described, with its error body when it sent one.
class BaseException : public Exception {
 public:
  explicit BaseException(std::optional<ErrorResponse> response = std::nullopt, std::string message = {})
      : Exception(std::move(message)), errorResponse_(std::move(response)) {}
  const std::optional<ErrorResponse>& errorResponse() const { return errorResponse_; }

 private:
  std::optional<ErrorResponse> errorResponse_;
};

// A class name cannot be parenthesised.
#define QUILO_BASE_EXCEPTION(Name)                                             \
  class Name : public BaseException { /* NOLINT(bugprone-macro-parentheses) */ \
   public:                                                                     \
    using BaseException::BaseException;                                        \
  }
QUILO_BASE_EXCEPTION(NotFoundException);
QUILO_BASE_EXCEPTION(ServerErrorException);
QUILO_BASE_EXCEPTION(ChangePasswordException);
QUILO_BASE_EXCEPTION(GeneralException);
QUILO_BASE_EXCEPTION(BadResponseException);
#undef QUILO_BASE_EXCEPTION

// An error of the HTTP client itself (time-outs, connection failures, refused sign-in refresh).
class HttpClientException : public Exception {
 public:
  using Exception::Exception;
};

// Refreshing the sign-in failed.
class UnauthorizedException : public HttpClientException {
 public:
  using HttpClientException::HttpClientException;
};

#define QUILO_PLAIN_EXCEPTION(Name)                                        \
  class Name : public Exception { /* NOLINT(bugprone-macro-parentheses) */ \
   public:                                                                 \
    using Exception::Exception;                                            \
  }
QUILO_PLAIN_EXCEPTION(NoInternetException);
QUILO_PLAIN_EXCEPTION(NoGroupIdFoundException);
QUILO_PLAIN_EXCEPTION(LoginError);
QUILO_PLAIN_EXCEPTION(RegisterError);
QUILO_PLAIN_EXCEPTION(ResetPasswordError);
QUILO_PLAIN_EXCEPTION(HelpdeskEmptyMessageException);
QUILO_PLAIN_EXCEPTION(HelpdeskEmptyEmailException);
QUILO_PLAIN_EXCEPTION(HelpdeskInvalidEmailException);
QUILO_PLAIN_EXCEPTION(SubjectHasNoNameException);
QUILO_PLAIN_EXCEPTION(SubjectHasNoPhotoException);
QUILO_PLAIN_EXCEPTION(MqttDisconnectedException);
#undef QUILO_PLAIN_EXCEPTION

}  // namespace quilo
