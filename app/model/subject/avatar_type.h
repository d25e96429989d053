// The picture of a baby: one of four drawn avatars or the user's own photo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quilo {

enum class AvatarType { default1 = 0, default2 = 1, default3 = 2, default4 = 3, customizable = 4 };

namespace avatar_type {
// The backend's text of a value ("DEFAULT_1", ..., "CUSTOMIZABLE").
std::string_view rawValue(AvatarType value);
// The value of a backend text; `default1` for a text that names none.
AvatarType fromRawValue(std::string_view raw);
}  // namespace avatar_type

// The alert icon of a drawn avatar ("assets/images/avatar_notif_2.png"); nothing for a photo.
std::optional<std::string> notificationIcon(AvatarType value);

}  // namespace quilo
