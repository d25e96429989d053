#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

// How to pair: create a code on this device, or enter the other device's code.
std::unique_ptr<Gtk::Widget> makePairOptionsScreen();

}  // namespace quilo
