/*
 * Turns an application error code into the exception name reported next to it. The name is derived
 * from a table of enumerator spellings by raising the first letter and adding a suffix, so no
 * second list of exception names has to be maintained. The lookup reads constant data only and has
 * a generic answer for codes outside the table.
 */
#include "api_error.h"

#include <cctype>
#include <utility>

namespace sandbox {
namespace {

// Each text repeats its enumerator letter for letter, odd spellings included, because it becomes
// part of the reported name. A new ApiErrorCode needs a row here to get a name of its own.
const std::pair<ApiErrorCode, const char*> kNames[] = {
    {ApiErrorCode::deviceDoesNotExist, "deviceDoesNotExist"},
    {ApiErrorCode::userSubjectGroupDoesNotExist, "userSubjectGroupDoesNotExist"},
    {ApiErrorCode::subjectGroupDoesNotExist, "subjectGroupDoesNotExist"},
    {ApiErrorCode::fileDoesNotExist, "fileDoesNotExist"},
    {ApiErrorCode::userRegistrationError, "userRegistrationError"},
    {ApiErrorCode::userLoginError, "userLoginError"},
    {ApiErrorCode::getUserRoqServerError, "getUserRoqServerError"},
    {ApiErrorCode::unauthorizedAccessRoqServerError, "unauthorizedAccessRoqServerError"},
    {ApiErrorCode::internalRoqServerError, "internalRoqServerError"},
    {ApiErrorCode::wrongApiKey, "wrongApiKey"},
    {ApiErrorCode::tokenDoesNotExisRoqServerError, "tokenDoesNotExisRoqServerError"},
    {ApiErrorCode::expiredJwtToken, "expiredJwtToken"},
    {ApiErrorCode::jwtParsingError, "jwtParsingError"},
    {ApiErrorCode::unknownAppRoqServerError, "unknownAppRoqServerError"},
    {ApiErrorCode::jwtUndefinedError, "jwtUndefinedError"},
    {ApiErrorCode::badRequestError, "badRequestError"},
    {ApiErrorCode::unauthorizedRoqServerError, "unauthorizedRoqServerError"},
    {ApiErrorCode::userNotFound, "userNotFound"},
    {ApiErrorCode::subjectNotFound, "subjectNotFound"},
    {ApiErrorCode::pairingCodeNotFound, "pairingCodeNotFound"},
    {ApiErrorCode::pairingCodeExpired, "pairingCodeExpired"},
    {ApiErrorCode::deviceNotFoundInGroup, "deviceNotFoundInGroup"},
    {ApiErrorCode::roqserverResetPasswordError, "roqserverResetPasswordError"},
    {ApiErrorCode::roqserverRefreshTokenError, "roqserverRefreshTokenError"},
    {ApiErrorCode::platformNotExists, "platformNotExists"},
    {ApiErrorCode::userAlreadyExistsError, "userAlreadyExistsError"},
    {ApiErrorCode::badTokenProviderError, "badTokenProviderError"},
    {ApiErrorCode::refreshTokenExpired, "refreshTokenExpired"},
    {ApiErrorCode::subjectImageNotFound, "subjectImageNotFound"},
    {ApiErrorCode::userNotFoundAuth2, "userNotFoundAuth2"},
    {ApiErrorCode::unauthorizedRequest, "unauthorizedRequest"},
    {ApiErrorCode::fileExceededsLimit, "fileExceededsLimit"},
    {ApiErrorCode::unathorizedRequestWrongAutentication, "unathorizedRequestWrongAutentication"},
    {ApiErrorCode::differentExistingUserPassword, "differentExistingUserPassword"},
    {ApiErrorCode::unsupportedPasswordReset, "unsupportedPasswordReset"},
    {ApiErrorCode::invalidPasswordLength, "invalidPasswordLength"},
    {ApiErrorCode::badRequest, "badRequest"},
    {ApiErrorCode::unathorizedLoginError, "unathorizedLoginError"},
    {ApiErrorCode::forbiddenRequest, "forbiddenRequest"},
    {ApiErrorCode::notFound, "notFound"},
    {ApiErrorCode::internalServerError, "internalServerError"},
};

}  // namespace

// Scans the table from the top and stops at the first match. For pairingCodeExpired the text
// becomes "PairingCodeExpired" and then "PairingCodeExpiredException".
std::string exceptionName(ApiErrorCode code) {
  for (const auto& [value, name] : kNames) {
    if (value == code) {
      std::string result = name;
      // Indexing the first character relies on the table holding no empty names. The cast to
      // unsigned char keeps the argument within the range std::toupper accepts.
      result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
      return result + "Exception";
    }
  }
  // Reached for a value without a row, for example an integer cast to ApiErrorCode, so callers get
  // a usable name instead of a failure.
  return "ApiException";
}

}  // namespace sandbox
