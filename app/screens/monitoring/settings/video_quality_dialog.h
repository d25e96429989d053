// The video-quality dialog of a monitored baby: basic or HD.
#pragma once

#include <memory>

#include <gtkmm.h>

#include "screens/monitoring/base_subject.h"

namespace quilo {

std::unique_ptr<Gtk::Widget> makeVideoQualityDialog(std::shared_ptr<BaseSubject> subject);

}  // namespace quilo
