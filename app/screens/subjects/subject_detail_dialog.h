// The baby editor dialog: a new baby or one to edit. Completes with true when it closes after a
// save or by its close control (the list reloads then), false when closed otherwise.
#pragma once

#include <memory>
#include <optional>

#include "base/task.h"
#include "usecase/state_use_cases.h"

namespace quilo {

class SubjectDetailViewModel;

Task<bool> showSubjectDetailDialog(std::optional<SubjectWithState> subject,
                                   std::shared_ptr<SubjectDetailViewModel> viewModel = nullptr);

}  // namespace quilo
