// The noise-sensitivity page of the monitoring-settings dialog: the baby's recent noise levels
// with the threshold drawn into them, and the slider that sets the threshold.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

namespace quilo {

// Works on the registered MonitoringSettingsViewmodel; `back` returns to the settings menu.
std::unique_ptr<Gtk::Widget> makeNoiseSensitivityScreen(std::function<void()> back);

}  // namespace quilo
