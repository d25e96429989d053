// The babies picker through which monitoring starts (from home) or grows (from the monitoring
// screen): the babies page in selection mode; babies already monitored are ticked and locked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/task.h"

namespace quilo {

// The newly chosen babies' identifiers in the order they were ticked; nothing when the dialog is
// closed otherwise (errors are shown by the page).
Task<std::optional<std::vector<std::string>>> showSelectSubjectsDialog(
    std::vector<std::string> initialSelectedIds = {});

}  // namespace quilo
