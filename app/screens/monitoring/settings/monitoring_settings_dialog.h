// Opening the monitoring-settings dialog and the alert-settings dialog of a monitored baby.
#pragma once

#include <memory>
#include <string>

#include "base/task.h"
#include "screens/monitoring/base_subject.h"
#include "service/alerts/station_alert_settings.h"

namespace quilo {

// The baby's subject is the registered BaseSubject exactly while the dialog is open; completes
// when the dialog closes.
Task<void> showMonitorSettingsDialog(std::string subjectId, std::shared_ptr<BaseSubject> masterSubject);

// The alert-settings dialog; completes when it closes. With `desktop`, it also switches the
// alerts this computer shows for the baby.
Task<void> showNotificationsDialog(std::shared_ptr<BaseSubject> masterSubject,
                                   std::shared_ptr<StationAlertSettings> desktop = nullptr, std::string subjectId = {});

}  // namespace quilo
