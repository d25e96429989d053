// One entry of a pop-up menu: an icon of 30, a gap of 16, the text; 48 high.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <string_view>

namespace quilo {

// A managed menu item, to be appended to a Gtk::Menu.
Gtk::MenuItem* makeMenuEntry(std::string_view icon, const std::string& text, std::function<void()> action);

}  // namespace quilo
