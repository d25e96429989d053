/*
 * Maps device platforms to their names and back through one table.
 */
#include "model/device/device_platform.h"

#include <array>

namespace quilo::device_platform {

namespace {
// Position is the enum value, so a new platform must be inserted at the same place in both lists;
// "linux" is 7.
constexpr std::array<std::string_view, 9> kNames = {"android", "ios", "watchos", "tvos",   "macos",
                                                    "windows", "web", "linux",   "unknown"};
}

std::string_view name(DevicePlatform value) { return kNames[static_cast<std::size_t>(value)]; }

DevicePlatform fromName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<DevicePlatform>(i);
  }
  return DevicePlatform::unknown;
}

}  // namespace quilo::device_platform
