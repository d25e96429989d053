// The user-facing message of a failure.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quilo {

class AppLocalizations;

// The localization key of the message for `error` ("" for a code that shows no text).
std::string_view errorMessageKey(std::exception_ptr error);
// The localized message for `error`.
std::string errorMessage(std::exception_ptr error, const AppLocalizations& texts);

}  // namespace quilo
