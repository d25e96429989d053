// Opening the monitoring-settings dialog and the alert-settings dialog of a monitored baby.
#pragma once

#include <memory>
#include <string>

#include "base/task.h"
#include "screens/monitoring/base_subject.h"

namespace quilo {

// The baby's subject is the registered BaseSubject exactly while the dialog is open; completes
// when the dialog closes.
Task<void> showMonitorSettingsDialog(std::string subjectId, std::shared_ptr<BaseSubject> masterSubject);

// The alert-settings dialog; completes when it closes.
Task<void> showNotificationsDialog(std::shared_ptr<BaseSubject> masterSubject);

}  // namespace quilo
