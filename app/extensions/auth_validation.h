// Validation of the sign-in forms' passwords.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "extensions/auth_error.h"

namespace quilo {

inline constexpr int kPasswordMinLength = 8;
inline constexpr int kPasswordMaxLength = 50;

// Length in UTF-16 code units, the unit the backend counts in.
std::size_t utf16Length(std::string_view utf8);

// None for an empty text when `allowEmpty`; otherwise too short below 8, too long above 50.
std::optional<AuthError> passwordValidationError(std::string_view text, bool allowEmpty);

// The password rule on the repetition first; a valid repetition that differs is a mismatch.
std::optional<AuthError> repeatedPasswordValidationError(std::string_view password, std::string_view repeated,
                                                         bool allowEmpty);

}  // namespace quilo
