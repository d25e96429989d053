// The dialogs whose content is a nested router: settings and monitoring settings.
#pragma once

#include <memory>

#include "base/task.h"

namespace quilo {

class MonitoringSettingsRouterConfiguration;

// Opens the settings dialog (664 x 500 before scaling) on its nested router's first page.
Task<void> showSettingsDialog();

// Opens the monitoring-settings dialog (664 x 500 before scaling) on its router's first page; the
// configuration lives as long as the dialog.
Task<void> showMonitoringSettingsDialog(std::shared_ptr<MonitoringSettingsRouterConfiguration> configuration);

}  // namespace quilo
