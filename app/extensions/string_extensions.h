// Text helpers shared by the screens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "extensions/auth_error.h"

namespace quilo {

// Replaces every "%@" in `text` with `argument`.
std::string formatStringWithOneArgument(std::string_view text, std::string_view argument);
// The text without combining accent marks (U+0300 to U+036F); precomposed letters stay.
std::string removeAccent(std::string_view text);

// Replaces every "%d" in `text` with the number.
std::string formatStringWithOneNumberArgument(std::string_view text, long long number);

// The backend address of an uploaded baby photo.
std::string getCustomAvatarUrl(std::string_view imageId);

// Whether an RFC 822 address (mailbox or group) stands anywhere in the text.
bool isEmailValid(std::string_view text);

// The e-mail field's error: none for an empty text when empty is allowed, `emailEmpty` for an
// empty text otherwise, `emailInvalid` when no address is found.
std::optional<AuthError> emailValidationError(std::string_view text, bool allowEmpty);

// A backend time stamp ("2024-03-05T14:07:09.123+0000") as the locale's time with seconds, or as
// its date with weekday, day, abbreviated month and year. `locale` is a locale name ("de",
// "pt_BR.UTF-8") and `timeZone` an IANA zone id; each is the desktop's when empty. No text when
// the stamp does not parse.
std::optional<std::string> formatTime(std::string_view timestamp, std::string_view locale,
                                      std::string_view timeZone = {});
std::optional<std::string> formatDate(std::string_view timestamp, std::string_view locale,
                                      std::string_view timeZone = {});

}  // namespace quilo
