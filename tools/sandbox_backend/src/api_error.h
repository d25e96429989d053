// Error answers of the backend: HTTP status plus an application error code.
#pragma once

#include <stdexcept>
#include <string>

namespace sandbox {

// Error codes carried in the "errorCode" member of every error body.
enum class ApiErrorCode : int {
  deviceDoesNotExist = 1,
  userSubjectGroupDoesNotExist = 2,
  subjectGroupDoesNotExist = 3,
  fileDoesNotExist = 4,
  userRegistrationError = 5,
  userLoginError = 6,
  getUserRoqServerError = 8,
  unauthorizedAccessRoqServerError = 9,
  internalRoqServerError = 10,
  wrongApiKey = 11,
  tokenDoesNotExisRoqServerError = 12,
  expiredJwtToken = 13,
  jwtParsingError = 14,
  unknownAppRoqServerError = 15,
  jwtUndefinedError = 16,
  badRequestError = 17,
  unauthorizedRoqServerError = 18,
  userNotFound = 19,
  subjectNotFound = 20,
  pairingCodeNotFound = 21,
  pairingCodeExpired = 22,
  deviceNotFoundInGroup = 23,
  roqserverResetPasswordError = 24,
  roqserverRefreshTokenError = 25,
  platformNotExists = 26,
  userAlreadyExistsError = 27,
  badTokenProviderError = 28,
  refreshTokenExpired = 31,
  subjectImageNotFound = 33,
  userNotFoundAuth2 = 39,
  unauthorizedRequest = 41,
  fileExceededsLimit = 42,
  unathorizedRequestWrongAutentication = 43,
  differentExistingUserPassword = 49,
  unsupportedPasswordReset = 391,
  invalidPasswordLength = 392,
  badRequest = 400,
  unathorizedLoginError = 401,
  forbiddenRequest = 403,
  notFound = 404,
  internalServerError = 500,
};

// Thrown by handlers; the router turns it into an error body.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, ApiErrorCode code, const std::string& message)
      : std::runtime_error(message), status_(status), code_(code) {}

  int status() const { return status_; }
  ApiErrorCode code() const { return code_; }

 private:
  int status_;
  ApiErrorCode code_;
};

// Exception name written in the "exception" member, e.g. "PairingCodeExpiredException".
std::string exceptionName(ApiErrorCode code);

}  // namespace sandbox
