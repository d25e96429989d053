// The root application object: one per process; builds the window content and starts the
// services that run for the whole session.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

namespace quilo {

class NotificationsService;
class DesktopShortcuts;
class WindowGeometryKeeper;
class BackgroundListening;

class MyApp : public sigc::trackable {
 public:
  explicit MyApp(Gtk::Container& view);
  ~MyApp();

  // "Quilo Lite " followed by the variant.
  static std::string title();

  Gtk::Overlay& root() { return root_; }

 private:
  void onFirstBuild();
  // Shortcuts, remembered geometry and icon of the window that holds the view.
  void adoptWindow(Gtk::Widget& view);

  std::shared_ptr<NotificationsService> notificationsService_;
  Gtk::Overlay root_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<BackgroundListening> background_;
  std::unique_ptr<DesktopShortcuts> shortcuts_;
  std::unique_ptr<WindowGeometryKeeper> geometry_;
  bool waitingForWindow_ = false;
};

}  // namespace quilo
