// The dialogs whose content is a nested router: settings and monitoring settings.
#pragma once

#include "base/task.h"
#include "model/subject/api_subject.h"

namespace quilo {

// Opens the settings dialog (664 x 500 before scaling) on its nested router's first page.
Task<void> showSettingsDialog();

// Opens the monitoring-settings dialog of a baby.
Task<void> showMonitoringSettingsDialog(ApiSubject subject);

}  // namespace quilo
