// The program's own icon, drawn from the bundled SVG at any size: for the window (task switcher)
// and the About window, with or without an installed icon theme.
#pragma once

#include <gtkmm.h>

#include <vector>

namespace quilo {

inline constexpr const char* kApplicationIconName = "com.quilo.quilo_lite";

// Null when the bundle lacks the icon.
Glib::RefPtr<Gdk::Pixbuf> applicationIcon(int size);

// The window's icon in the sizes window managers and task switchers pick from.
void setApplicationIcon(Gtk::Window& window);

}  // namespace quilo
