/*
 * Translates between the backend's numeric codes, the enum and the localization keys, all from one
 * constant table. Lookups scan the table from the top and take the first match; anything without a
 * row is treated as `unknown`. userErrorMessage chains the steps, going from enum value to key and
 * from key to text. A new code therefore needs an enum value and a row here, plus a text for its
 * key.
 */
#include "network/api_error_code.h"

#include <array>

#include "app_localizations.h"

namespace quilo {

namespace {
// The key is a view of a string literal, so it stays valid for the whole run and can be returned
// without copying.
struct Row {
  ApiErrorCode value;
  std::int64_t code;
  std::string_view key;
};
using E = ApiErrorCode;
// Codes must stay unique, since a second row with the same code would never be found by fromValue.
// Keys may repeat and need not match the number: code 10 shares "apiErrorCode_500" with code 500,
// and several 99xxx codes share "apiErrorCode_999". An empty key, as for 111, means that no text
// is shown.
constexpr std::array kTable = {
    Row{E::deviceDoesNotExist, 1, "apiErrorCode_1"},
    Row{E::userSubjectGroupDoesNotExist, 2, "apiErrorCode_2"},
    Row{E::subjectGroupDoesNotExist, 3, "apiErrorCode_3"},
    Row{E::fileDoesNotExist, 4, "apiErrorCode_4"},
    Row{E::userRegistrationError, 5, "apiErrorCode_5"},
    Row{E::userLoginError, 6, "apiErrorCode_6"},
    Row{E::getUserRoqServerError, 8, "apiErrorCode_8"},
    Row{E::unauthorizedAccessRoqServerError, 9, "apiErrorCode_9"},
    Row{E::internalRoqServerError, 10, "apiErrorCode_500"},
    Row{E::wrongApiKey, 11, "apiErrorCode_11"},
    Row{E::tokenDoesNotExisRoqServerError, 12, "apiErrorCode_12"},
    Row{E::expiredJwtToken, 13, "apiErrorCode_13"},
    Row{E::jwtParsingError, 14, "apiErrorCode_14"},
    Row{E::unknownAppRoqServerError, 15, "apiErrorCode_15"},
    Row{E::jwtUndefinedError, 16, "apiErrorCode_16"},
    Row{E::badRequestError, 17, "apiErrorCode_17"},
    Row{E::unauthorizedRoqServerError, 18, "apiErrorCode_18"},
    Row{E::userNotFound, 19, "apiErrorCode_19"},
    Row{E::subjectNotFound, 20, "apiErrorCode_20"},
    Row{E::pairingCodeNotFound, 21, "apiErrorCode_21"},
    Row{E::pairingCodeExpired, 22, "apiErrorCode_22"},
    Row{E::deviceNotFoundInGroup, 23, "apiErrorCode_23"},
    Row{E::roqserverResetPasswordError, 24, "apiErrorCode_24"},
    Row{E::roqserverRefreshTokenError, 25, "apiErrorCode_25"},
    Row{E::platformNotExists, 26, "apiErrorCode_26"},
    Row{E::userAlreadyExistsError, 27, "apiErrorCode_27"},
    Row{E::badTokenProviderError, 28, "apiErrorCode_28"},
    Row{E::refreshTokenExpired, 31, "inactivity_notification"},
    Row{E::subjectImageNotFound, 33, "apiErrorCode_33"},
    Row{E::userNotFoundAuth2, 39, "apiErrorCode_39"},
    Row{E::unauthorizedRequest, 41, "apiErrorCode_41"},
    Row{E::fileExceededsLimit, 42, "apiErrorCode_42"},
    Row{E::unathorizedRequestWrongAutentication, 43, "apiErrorCode_43"},
    Row{E::differentExistingUserPassword, 49, "apiErrorCode_49"},
    Row{E::timeplanNotFound, 111, ""},
    Row{E::unsupportedPasswordReset, 391, "apiErrorCode_391"},
    Row{E::invalidPasswordLength, 392, "apiErrorCode_392"},
    Row{E::badRequest, 400, "apiErrorCode_400"},
    Row{E::unathorizedLoginError, 401, "apiErrorCode_401"},
    Row{E::forbiddenRequest, 403, "apiErrorCode_403"},
    Row{E::notFound, 404, "apiErrorCode_404"},
    Row{E::internalServerError, 500, "apiErrorCode_500"},
    Row{E::unknown, -999, "apiErrorCode_999"},
    Row{E::babyNotFound, 99010, "babyTrackerBabyNotFoundError"},
    Row{E::babyAlreadyExist, 99011, "babyTrackerBabyAlreadyExistError"},
    Row{E::eventNotFound, 99020, "babyTrackerEventNotFoundError"},
    Row{E::eventDateBeforeBirthday, 99021, "babyTrackerEventDateBeforeBirthdayError"},
    Row{E::reminderNotFound, 99030, "babyTrackerReminderNotFoundError"},
    Row{E::reminderDate, 99031, "babyTrackerReminderDateError"},
    Row{E::reminderFinishDateError, 99032, "babyTrackerReminderFinishDateError"},
    Row{E::userUnitsNotFound, 99045, "babyTrackerUserUnitsNotFoundError"},
    Row{E::notificationError, 99050, "apiErrorCode_999"},
    Row{E::schedulingError, 99055, "apiErrorCode_999"},
    Row{E::quilo2ControllerServiceError, 99060, "apiErrorCode_999"},
    Row{E::amazonS3GeneralError, 99070, "apiErrorCode_999"},
    Row{E::amazonS3ParsingError, 99071, "apiErrorCode_999"},
};

const Row& rowOf(ApiErrorCode value) {
  for (const auto& row : kTable)
    if (row.value == value) return row;
  // Ends after one more step because the table has a row for `unknown`; without that row this call
  // would repeat without end.
  return rowOf(ApiErrorCode::unknown);
}
}  // namespace

namespace api_error_code {
// The number 404 gives notFound, while 7 has no row and gives unknown. Converting that back with
// code yields -999, so the number received is lost.
ApiErrorCode fromValue(std::int64_t code) {
  for (const auto& row : kTable)
    if (row.code == code) return row.value;
  return ApiErrorCode::unknown;
}
// For a value with a row this is the inverse of fromValue: fromValue(31) gives
// refreshTokenExpired, and code turns that into 31 again.
std::int64_t code(ApiErrorCode value) { return rowOf(value).code; }
std::string_view messageKey(ApiErrorCode value) { return rowOf(value).key; }
}  // namespace api_error_code

std::string_view userErrorMessage(ApiErrorCode value, const AppLocalizations& texts) {
  // The empty key is handled here and is not looked up, so timeplanNotFound gives empty text. A
  // caller has to expect an empty message.
  auto key = api_error_code::messageKey(value);
  return key.empty() ? std::string_view() : texts.byKey(key);
}

}  // namespace quilo
