// What desktop users expect of the program's window: F11 for full screen and Escape to leave it,
// Ctrl+Q to quit (asking first while babies are monitored), M to mute or unmute every monitored
// baby, Ctrl+, for the settings and F1 for the About window.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "base/task.h"

namespace quilo {

class DesktopShortcuts : public sigc::trackable {
 public:
  // `quit` ends the program once the parent agreed (by default the window closes).
  explicit DesktopShortcuts(Gtk::Window& window, std::function<void()> quit = {});
  DesktopShortcuts(const DesktopShortcuts&) = delete;
  DesktopShortcuts& operator=(const DesktopShortcuts&) = delete;

 private:
  bool onKey(GdkEventKey* event);
  bool onPlainKey(guint keyval);
  bool onControlKey(guint keyval);
  bool muteAll();
  Task<void> quit();

  Gtk::Window& window_;
  std::function<void()> quitNow_;
  int questions_ = 0;
  int quitQuestion_ = 0;  // the quit question on screen; 0: none
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Asks whether to quit while babies are monitored; true when the user says so.
Task<bool> confirmQuitWhileMonitoring();

}  // namespace quilo
