/*
 * Finds a widget's window and switches its full-screen mode according to the state GDK reports.
 */
#include "widget/window_mode.h"

namespace quilo {

Gtk::Window* toplevelWindow(Gtk::Widget& widget) {
  auto* top = widget.get_toplevel();
  // get_toplevel returns the topmost ancestor even when that is not a window, hence the check.
  return top && top->get_is_toplevel() ? dynamic_cast<Gtk::Window*>(top) : nullptr;
}

bool isFullscreen(Gtk::Window& window) {
  auto gdkWindow = window.get_window();
  // Before the window is realized there is no GDK window, which counts as windowed.
  return gdkWindow && (gdkWindow->get_state() & Gdk::WINDOW_STATE_FULLSCREEN);
}

void toggleFullscreen(Gtk::Window& window) {
  if (isFullscreen(window)) {
    window.unfullscreen();
  } else {
    window.fullscreen();
  }
}

}  // namespace quilo
