// Listening with the window closed: closing the window while babies are monitored asks once
// whether to keep listening; if so, the window hides while the session, its sound and its alerts
// go on, the application is held, and a status icon offers Show, Mute and Stop and quit. The
// window returns on the icon's Show, on a new start of the program (activate) and on a
// notification's action. The icon's entries are application actions.
#pragma once

#include <gio/gio.h>
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/gobject_ptr.h"
#include "base/signal_connection.h"
#include "base/task.h"
#include "plugin_api/status_icon.h"

namespace quilo {

class BackgroundListening : public sigc::trackable {
 public:
  // Application actions, without the "app." prefix.
  static constexpr const char* kShowAction = "show-window";
  static constexpr const char* kMuteAction = "mute-all";
  static constexpr const char* kStopAction = "stop-and-quit";

  struct Dependencies {
    std::shared_ptr<plugin_api::StatusIcon> statusIcon;  // none: the window comes back only by activation
    // Whether babies are monitored, and whether all of them are muted.
    std::function<bool()> monitoring;
    std::function<bool()> allMuted;
    std::function<void()> switchMuteAll;
    // The question on closing; nothing when the parent dismisses it.
    std::function<Task<std::optional<bool>>()> ask;
    bool notify = true;  // tells the desktop once that the program listens on
    // The registered session, the status icon channel and the monitoring dialog.
    static Dependencies defaults();
  };

  BackgroundListening(Gtk::Window& window, GApplication* application, Dependencies dependencies);
  ~BackgroundListening();
  BackgroundListening(const BackgroundListening&) = delete;
  BackgroundListening& operator=(const BackgroundListening&) = delete;

  // Closes the window for good (the program ends), without the question.
  void quit();
  bool inBackground() const { return background_; }

 private:
  bool onDelete(GdkEventAny* event);
  Task<void> askThenClose();
  void goToBackground();
  void comeBack();
  void showStatusIcon();
  void addAction(const char* name, void (*activated)(GSimpleAction*, GVariant*, gpointer));
  static void showActivated(GSimpleAction*, GVariant*, gpointer self);
  static void muteActivated(GSimpleAction*, GVariant*, gpointer self);
  static void stopActivated(GSimpleAction*, GVariant*, gpointer self);
  static void applicationActivated(GApplication*, gpointer self);

  Gtk::Window& window_;
  GObjectPtr<GApplication> application_;
  Dependencies deps_;
  std::optional<bool> keepListening_;  // the answer, kept for the rest of the run
  bool asking_ = false;
  bool quitting_ = false;
  bool background_ = false;
  bool held_ = false;
  bool notified_ = false;
  std::vector<GObjectPtr<GSimpleAction>> actions_;
  std::vector<SignalConnection> connections_;  // go first: no handler reaches a destroyed holder
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace quilo
