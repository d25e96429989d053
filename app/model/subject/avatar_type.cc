/*
 * Converts avatar values to backend texts and icon paths through tables indexed by the enum's
 * number.
 */
#include "model/subject/avatar_type.h"

#include <array>

namespace quilo {

namespace {
// Order must match the enumerators, since both conversions use the position as the value.
constexpr std::array<std::string_view, 5> kRawValues = {"DEFAULT_1", "DEFAULT_2", "DEFAULT_3", "DEFAULT_4",
                                                        "CUSTOMIZABLE"};
// One entry fewer than above: customizable (4) falls past the end, so notificationIcon returns
// nothing.
constexpr std::array<std::string_view, 4> kIconNames = {"avatar_notif_1", "avatar_notif_2", "avatar_notif_3",
                                                        "avatar_notif_4"};
}  // namespace

namespace avatar_type {

std::string_view rawValue(AvatarType value) { return kRawValues[static_cast<std::size_t>(value)]; }

// The match is exact and case-sensitive: "DEFAULT_3" is found at index 2, giving default3.
AvatarType fromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kRawValues.size(); ++i) {
    if (kRawValues[i] == raw) return static_cast<AvatarType>(i);
  }
  return AvatarType::default1;
}

}  // namespace avatar_type

std::optional<std::string> notificationIcon(AvatarType value) {
  const auto i = static_cast<std::size_t>(value);
  if (i >= kIconNames.size()) return std::nullopt;
  return "assets/images/" + std::string(kIconNames[i]) + ".png";
}

}  // namespace quilo
