// Wire texts of enumerations and their lookup. Each enumeration lists its texts in declaration
// order in an EnumNames specialisation; lookups either ignore letter case or match exactly.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/exceptions.h"

namespace quilo {

template <typename E>
struct EnumNames;  // specialise: static constexpr const char* kEnum; static constexpr std::array values

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The wire text of a value.
template <typename E>
std::string_view name(E value) {
  return EnumNames<E>::values[static_cast<std::size_t>(value)];
}

template <typename E>
std::optional<E> tryFromName(std::string_view text, bool ignoreCase) {
  const auto& values = EnumNames<E>::values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (ignoreCase ? equalsIgnoringCase(values[i], text) : values[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The value whose text matches ignoring letter case; FormatException when none does.
template <typename E>
E fromName(std::string_view text) {
  if (auto v = tryFromName<E>(text, true)) return *v;
  throw FormatException(std::string(EnumNames<E>::kEnum) + " has no value \"" + std::string(text) + "\"");
}

// The value whose text matches exactly; FormatException when none does.
template <typename E>
E fromExactName(std::string_view text) {
  if (auto v = tryFromName<E>(text, false)) return *v;
  throw FormatException(std::string(EnumNames<E>::kEnum) + " has no value \"" + std::string(text) + "\"");
}

}  // namespace quilo
