// Key presses delivered to a widget as the window system would (through the input method).
#pragma once

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

namespace quilo::test {

inline void pressKey(Gtk::Widget& target, guint keyval) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target.gobj())));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.string = g_strdup("");
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(target.gobj(), event);
  gdk_event_free(event);
}

// Types a text of plain characters, '<' standing for Backspace.
inline void typeKeys(Gtk::Widget& target, const std::string& keys) {
  for (const char key : keys) {
    pressKey(target, key == '<' ? GDK_KEY_BackSpace : gdk_unicode_to_keyval(static_cast<guint32>(key)));
  }
}

}  // namespace quilo::test
