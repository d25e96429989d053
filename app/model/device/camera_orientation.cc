/*
 * Maps camera orientations to their wire names and back through one table.
 */
#include "model/device/camera_orientation.h"

#include <array>

namespace quilo::camera_orientation {

namespace {
// Indexed by enum value, so the order must match CameraOrientation: "back" sits at 1.
constexpr std::array<std::string_view, 3> kNames = {"front", "back", "other"};
}

std::string_view name(CameraOrientation value) { return kNames[static_cast<std::size_t>(value)]; }

std::optional<CameraOrientation> fromName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<CameraOrientation>(i);
  }
  return std::nullopt;
}

}  // namespace quilo::camera_orientation
