// The backend's error codes and the user message of each.
#pragma once

#include <cstdint>
#include <string_view>

namespace quilo {

class AppLocalizations;

enum class ApiErrorCode {
  deviceDoesNotExist,
  userSubjectGroupDoesNotExist,
  subjectGroupDoesNotExist,
  fileDoesNotExist,
  userRegistrationError,
  userLoginError,
  getUserRoqServerError,
  unauthorizedAccessRoqServerError,
  internalRoqServerError,
  wrongApiKey,
  tokenDoesNotExisRoqServerError,
  expiredJwtToken,
  jwtParsingError,
  unknownAppRoqServerError,
  jwtUndefinedError,
  badRequestError,
  unauthorizedRoqServerError,
  userNotFound,
  subjectNotFound,
  pairingCodeNotFound,
  pairingCodeExpired,
  deviceNotFoundInGroup,
  roqserverResetPasswordError,
  roqserverRefreshTokenError,
  platformNotExists,
  userAlreadyExistsError,
  badTokenProviderError,
  refreshTokenExpired,
  subjectImageNotFound,
  userNotFoundAuth2,
  unauthorizedRequest,
  fileExceededsLimit,
  unathorizedRequestWrongAutentication,
  differentExistingUserPassword,
  timeplanNotFound,
  unsupportedPasswordReset,
  invalidPasswordLength,
  badRequest,
  unathorizedLoginError,
  forbiddenRequest,
  notFound,
  internalServerError,
  unknown,
  babyNotFound,
  babyAlreadyExist,
  eventNotFound,
  eventDateBeforeBirthday,
  reminderNotFound,
  reminderDate,
  reminderFinishDateError,
  userUnitsNotFound,
  notificationError,
  schedulingError,
  quilo2ControllerServiceError,
  amazonS3GeneralError,
  amazonS3ParsingError,
};

namespace api_error_code {
// The value whose code equals `code`; `unknown` when none does.
ApiErrorCode fromValue(std::int64_t code);
std::int64_t code(ApiErrorCode value);
// The localization key of the user message; empty for a code that shows no text.
std::string_view messageKey(ApiErrorCode value);
}  // namespace api_error_code

// The localized user message of an error code.
std::string_view userErrorMessage(ApiErrorCode value, const AppLocalizations& texts);

}  // namespace quilo
