// The sound-analysis dialog of a monitored baby: recognition of the baby's sounds on or off.
#pragma once

#include <memory>

#include <gtkmm.h>

#include "screens/monitoring/base_subject.h"

namespace quilo {

std::unique_ptr<Gtk::Widget> makeSoundAnalysisDialog(std::shared_ptr<BaseSubject> subject);

}  // namespace quilo
