/*
 * Chooses between the grid and the full-screen layout.
 */
#include "model/monitoring/monitoring_states.h"

namespace quilo {

ScreenState screenStateFor(const std::vector<ApiSubject>& subjects, const std::optional<ApiSubject>& selected) {
  if (!selected && subjects.size() != 1) return SubjectsGridState{subjects};
  // Without a selection the list has exactly one entry here, so front() is valid.
  return SingleSubjectState{selected ? *selected : subjects.front(), subjects.size() > 1};
}

}  // namespace quilo
