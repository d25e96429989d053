// Which way a child unit's camera faces; named on the wire by its value name.
#pragma once

#include <optional>
#include <string_view>

namespace quilo {

enum class CameraOrientation { front = 0, back = 1, other = 2 };

namespace camera_orientation {
std::string_view name(CameraOrientation value);
// The value whose name is exactly `name`; nothing when none is.
std::optional<CameraOrientation> fromName(std::string_view name);
}  // namespace camera_orientation

}  // namespace quilo
