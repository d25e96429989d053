// The FAQ dialog, opened from the home menu: the questions as cards whose answers unfold on a
// click. Closes on a click outside it.
#pragma once

#include "base/task.h"

namespace quilo {

// Completes when the dialog closes.
Task<void> showFaqDialog();

}  // namespace quilo
