// The top-level window's full-screen mode, as the window manager reports it.
#pragma once

#include <gtkmm.h>

namespace quilo {

// The window that holds `widget`; null while it is not in one.
Gtk::Window* toplevelWindow(Gtk::Widget& widget);

bool isFullscreen(Gtk::Window& window);

// Full screen when windowed, windowed when full screen.
void toggleFullscreen(Gtk::Window& window);

}  // namespace quilo
