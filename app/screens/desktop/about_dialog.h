// The program's About window: version, licence and the libraries it is built on.
#pragma once

#include <gtkmm.h>

namespace quilo {

// Opens it over `parent`, or brings it forward when it is open already.
void showAboutDialog(Gtk::Window& parent);

// The About window while it is open (for tests and assistive checks); null otherwise.
Gtk::AboutDialog* openAboutDialog();

}  // namespace quilo
