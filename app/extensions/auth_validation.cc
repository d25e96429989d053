/*
 * Applies one length rule to a password and to its repetition, with the length counted in UTF-16
 * units rather than bytes.
 */
#include "extensions/auth_validation.h"

#include <glib.h>

namespace quilo {

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib returns -1 for an invalid sequence and -2 for one cut short at the end.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++units;  // a stray byte counts as one unit
      ++p;
      continue;
    }
    // Characters above U+FFFF need a surrogate pair: U+1F600 is 4 bytes but adds 2.
    units += c > 0xFFFF ? 2 : 1;
    p = g_utf8_next_char(p);
  }
  return units;
}

std::optional<AuthError> passwordValidationError(std::string_view text, bool allowEmpty) {
  if (text.empty() && allowEmpty) return std::nullopt;
  const auto length = utf16Length(text);
  if (length < kPasswordMinLength) return AuthError::passwordShort;
  if (length > kPasswordMaxLength) return AuthError::passwordLong;
  return std::nullopt;
}

std::optional<AuthError> repeatedPasswordValidationError(std::string_view password, std::string_view repeated,
                                                         bool allowEmpty) {
  // An allowed empty repetition passes here but still mismatches a non-empty password below.
  if (auto error = passwordValidationError(repeated, allowEmpty)) return error;
  if (repeated != password) return AuthError::passwordNotMatch;
  return std::nullopt;
}

}  // namespace quilo
