#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

// "/logs": the log report as selectable, scrollable text under the title "Show app logs".
std::unique_ptr<Gtk::Widget> makeAppLogsScreen();

}  // namespace quilo
