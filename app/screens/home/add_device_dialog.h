// The add-device dialog of the home screen: this device's pairing code in a dialog.
#pragma once

#include "base/task.h"

namespace quilo {

// Opens the dialog (664 x 600 before scaling, not closed by a click outside); completes when it
// closes: true when a device paired, false when the user went back.
Task<bool> showAddDeviceDialog();

}  // namespace quilo
