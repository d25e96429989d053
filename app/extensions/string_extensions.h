// Text helpers shared by the screens.
#pragma once

#include <string>
#include <string_view>

namespace quilo {

// Replaces every "%@" in `text` with `argument`.
std::string formatStringWithOneArgument(std::string_view text, std::string_view argument);
// The text without combining accent marks (U+0300 to U+036F); precomposed letters stay.
std::string removeAccent(std::string_view text);

// Replaces every "%d" in `text` with the number.
std::string formatStringWithOneNumberArgument(std::string_view text, long long number);

}  // namespace quilo
