// One recorded video on black with the player's controls and a close button. The player opens
// the address when the dialog shows and is released when it closes.
#pragma once

#include <string>

#include "base/task.h"

namespace quilo {

// Completes when the dialog closes.
Task<void> showVideoPlayerDialog(std::string url);

}  // namespace quilo
