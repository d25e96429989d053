// The light dialog of a monitored baby: the child unit's torch on or off, its brightness, and a
// preview of the baby's video to judge it.
#pragma once

#include <memory>

#include <gtkmm.h>

#include "screens/monitoring/settings/monitoring_settings_viewmodel.h"

namespace quilo {

std::unique_ptr<Gtk::Widget> makeLightIntensityDialog(std::shared_ptr<MonitoringSettingsViewmodel> viewModel);

}  // namespace quilo
