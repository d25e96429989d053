// The dialog that renames a device: gives the new name (possibly empty), or none when closed.
#pragma once

#include <optional>
#include <string>

#include "base/task.h"
#include "usecase/state_use_cases.h"

namespace quilo {

Task<std::optional<std::string>> showRenameDeviceDialog(DeviceWithState device);

}  // namespace quilo
