// The helpdesk dialog, opened from the home menu: the assistant conversation over the feedback
// form. Closes on a click outside it, and after the thanks for a sent feedback.
#pragma once

#include <memory>

#include "base/task.h"

namespace quilo {

class HelpdeskViewModel;

// Completes when the dialog closes.
Task<void> showHelpdeskDialog();
// With a view-model made elsewhere (tests give theirs).
Task<void> showHelpdeskDialog(std::shared_ptr<HelpdeskViewModel> viewModel);

}  // namespace quilo
