// The monitoring screen, route "/master": the monitored babies full-screen or in a grid.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "model/subject/api_subject.h"

namespace quilo {

class MonitoringSession;

// Starts a monitoring session of these babies with the registered services.
std::unique_ptr<Gtk::Widget> makeMasterScreen(std::vector<ApiSubject> subjects);
// Shows a session that is already started; the screen owns it from now on.
std::unique_ptr<Gtk::Widget> makeMasterScreen(std::unique_ptr<MonitoringSession> session);

}  // namespace quilo
