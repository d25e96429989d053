// Lists and pagers that follow a drag of the mouse or the trackpad as they follow a finger
// (desktop toolkits scroll on a touch drag only). A drag that starts on a button stays a click.
#pragma once

#include <gtkmm.h>

namespace quilo {

class AppScrollBehavior {
 public:
  // After the scroller's content is added.
  explicit AppScrollBehavior(Gtk::ScrolledWindow& scroller);
  AppScrollBehavior(const AppScrollBehavior&) = delete;
  AppScrollBehavior& operator=(const AppScrollBehavior&) = delete;

 private:
  Gtk::ScrolledWindow& scroller_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  double startX_ = 0;
  double startY_ = 0;
};

}  // namespace quilo
