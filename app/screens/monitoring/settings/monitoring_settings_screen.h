// The menu of the monitoring-settings dialog (its first page): one entry per setting of the
// baby's child unit, the optional ones only when the child unit offers them.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

namespace quilo {

// `openNoiseSensitivity` opens the noise page; `close` closes the whole dialog.
std::unique_ptr<Gtk::Widget> makeMonitoringSettingsScreen(std::string subjectId,
                                                          std::function<void()> openNoiseSensitivity,
                                                          std::function<void()> close);

}  // namespace quilo
