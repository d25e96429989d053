// The save-mode dialog of a monitored baby: power save and low data.
#pragma once

#include <memory>

#include <gtkmm.h>

#include "screens/monitoring/base_subject.h"

namespace quilo {

std::unique_ptr<Gtk::Widget> makeSaveModeDialog(std::shared_ptr<BaseSubject> subject);

}  // namespace quilo
