// The sign-in choices, route "/auth": get the second device ready (pairing) or sign in.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

namespace quilo {

std::unique_ptr<Gtk::Widget> makeAuthScreen();

// Opens an outside address in the desktop's browser (store pages, the consent page).
void openInBrowser(const std::string& url);

}  // namespace quilo
