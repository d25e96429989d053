#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

// The first screen: a centred progress indicator while the start data loads, then the start
// decision; when loading fails, the error and a retry button.
std::unique_ptr<Gtk::Widget> makeSplashScreen();

}  // namespace quilo
