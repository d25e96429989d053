// The motion-detection dialog of a monitored baby: on or off, saving of motion videos, and the
// sensitivity while detection is on.
#pragma once

#include <memory>

#include <gtkmm.h>

#include "screens/monitoring/base_subject.h"

namespace quilo {

std::unique_ptr<Gtk::Widget> makeMotionDetectionDialog(std::shared_ptr<BaseSubject> subject);

}  // namespace quilo
