// The records browser over the home screen: the babies with records, one baby's videos (share,
// delete, play), or a placeholder when there is nothing. Closes on a click outside it.
#pragma once

#include <optional>
#include <string>

#include "base/task.h"

namespace quilo {

// `subjectId`: show that baby's videos at once; with `videoId` too, play that video. Completes
// when the dialog closes.
Task<void> showRecordsDialog(std::optional<std::string> subjectId = std::nullopt,
                             std::optional<std::string> videoId = std::nullopt);

}  // namespace quilo
