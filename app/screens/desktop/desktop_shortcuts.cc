#include "screens/desktop/desktop_shortcuts.h"

#include <string>
#include <utility>

#include "app_localizations.h"
#include "base/service_registry.h"
#include "dialogs/dialog_host.h"
#include "dialogs/router_dialogs.h"
#include "localization/localizations.h"
#include "screens/desktop/about_dialog.h"
#include "screens/monitoring/master_viewmodel.h"
#include "screens/monitoring/monitoring_dialogs.h"
#include "screens/monitoring/monitoring_session.h"
#include "usecase/login_state.h"
#include "widget/window_mode.h"

namespace quilo {

DesktopShortcuts::DesktopShortcuts(Gtk::Window& window, std::function<void()> quit)
    : window_(window), quitNow_(std::move(quit)) {
  window_.add_events(Gdk::KEY_PRESS_MASK);
  // Before the focused control: these keys mean the same wherever the focus is.
  window_.signal_key_press_event().connect(sigc::mem_fun(*this, &DesktopShortcuts::onKey), false);
}

bool DesktopShortcuts::onKey(GdkEventKey* event) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == 0) return onPlainKey(event->keyval);
  if (modifiers == GDK_CONTROL_MASK) return onControlKey(gdk_keyval_to_lower(event->keyval));
  return false;
}

bool DesktopShortcuts::onPlainKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_F11: toggleFullscreen(window_); return true;
    case GDK_KEY_Escape:
      // An open dialog takes Escape first; the screens' own Escape (back) comes after full screen.
      if (DialogHost::instance().openCount() > 0 || !isFullscreen(window_)) return false;
      window_.unfullscreen();
      return true;
    case GDK_KEY_F1: showAboutDialog(window_); return true;
    case GDK_KEY_m:
    case GDK_KEY_M: return muteAll();
    default: return false;
  }
}

bool DesktopShortcuts::onControlKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_q:
      if (!quitQuestion_ || DialogHost::instance().openCount() == 0) spawn(quit());
      return true;
    case GDK_KEY_comma:
      // The settings belong to a signed-in account, and open over no other dialog.
      if (LoginState::instance().loggedIn().value().value_or(false) && DialogHost::instance().openCount() == 0) {
        spawn(showSettingsDialog());
      }
      return true;
    default: return false;
  }
}

bool DesktopShortcuts::muteAll() {
  auto master = getIfRegistered<MasterViewmodel>();  // registered while a session runs
  // A letter typed into a text field stays there.
  if (!master || DialogHost::instance().openCount() > 0 || dynamic_cast<Gtk::Entry*>(window_.get_focus())) return false;
  MonitoringSession::switchMuteAll(*master);
  return true;
}

Task<void> DesktopShortcuts::quit() {
  std::weak_ptr<char> alive = alive_;
  if (getIfRegistered<MasterViewmodel>()) {  // registered while a session runs
    const int question = ++questions_;
    quitQuestion_ = question;
    auto asking = confirmQuitWhileMonitoring();
    const bool confirmed = co_await asking;
    if (alive.expired()) co_return;
    // An answered question may resume after the next one opened: that one is still open.
    if (quitQuestion_ == question) quitQuestion_ = 0;
    if (!confirmed) co_return;
  }
  if (quitNow_) {
    quitNow_();
  } else {
    window_.close();
  }
}

Task<bool> confirmQuitWhileMonitoring() {
  const auto& texts = currentLocalizations();
  return askToEndWatching(std::string(texts.quit_while_monitoring_title()),
                          std::string(texts.quit_while_monitoring_message()));
}

}  // namespace quilo
