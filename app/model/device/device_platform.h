// A device's platform, named by its value name ("linux").
#pragma once

#include <string_view>

namespace quilo {

enum class DevicePlatform { android = 0, ios, watchos, tvos, macos, windows, web, linux, unknown };

namespace device_platform {
std::string_view name(DevicePlatform value);
// The value whose name is exactly `name`; `unknown` when none is.
DevicePlatform fromName(std::string_view name);
}  // namespace device_platform

}  // namespace quilo
