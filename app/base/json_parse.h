// The one way JSON from outside (the broker, the backend, files) becomes a document. Text nested
// deeper than kMaxJsonDepth is refused while it is read, before any of it is built: a few
// hundred kilobytes of brackets would otherwise make a document whose copies and destruction
// recurse past the end of the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/exceptions.h"

namespace quilo {

inline constexpr int kMaxJsonDepth = 64;

// Throws FormatException when the text is not JSON or is nested too deep.
nlohmann::json parseJson(std::string_view text);
nlohmann::ordered_json parseOrderedJson(std::string_view text);

// The same without exceptions: nothing when the text is not JSON or is nested too deep.
std::optional<nlohmann::json> tryParseJson(std::string_view text);
std::optional<nlohmann::ordered_json> tryParseOrderedJson(std::string_view text);

}  // namespace quilo
