/*
 * Lets a monitoring session go on after the window is closed. A delete event reaches onDelete,
 * which lets the window close, hides it, or starts a coroutine that asks first. Going to the
 * background holds the application, hides the window and offers a status icon; the window's show
 * signal undoes all this in one place, whichever route brought the window back. Flags pair the
 * hold with one release and tell a final close from one that only hides.
 */
#include "screens/desktop/background_listening.h"

#include <string>
#include <utility>

#include "app_localizations.h"
#include "base/c_callback_guard.h"
#include "base/channels.h"
#include "base/service_registry.h"
#include "localization/localizations.h"
#include "screens/monitoring/master_viewmodel.h"
#include "screens/monitoring/monitoring_dialogs.h"
#include "screens/monitoring/monitoring_session.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {
constexpr const char* kNotificationId = "background-listening";

// False when there is nobody to count. Subjects without a viewmodel are skipped and an unknown
// mute state counts as unmuted: with one subject lacking a viewmodel and one muted, the answer is
// true.
bool everyBabyMuted(const MasterViewmodel& master) {
  bool any = false;
  for (const auto& subject : master.currentSubjects()) {
    auto vm = MonitoringSession::subjectViewmodel(subject.uuid);
    if (!vm) continue;
    any = true;
    if (!vm->isMuted().value().value_or(false)) return false;
  }
  return any;
}
}  // namespace

// The session is looked up at each call, because it may start or end after this object is built;
// the status icon is fetched once.
BackgroundListening::Dependencies BackgroundListening::Dependencies::defaults() {
  Dependencies d;
  d.statusIcon = channel<plugin_api::StatusIcon>(plugin_api::kStatusIconChannel);
  d.monitoring = [] { return getIfRegistered<MasterViewmodel>() != nullptr; };  // registered while a session runs
  d.allMuted = [] {
    auto master = getIfRegistered<MasterViewmodel>();
    return master && everyBabyMuted(*master);
  };
  d.switchMuteAll = [] {
    if (auto master = getIfRegistered<MasterViewmodel>()) MonitoringSession::switchMuteAll(*master);
  };
  d.ask = askToKeepListening;
  return d;
}

BackgroundListening::BackgroundListening(Gtk::Window& window, GApplication* application, Dependencies dependencies)
    : window_(window),
      application_(application ? adopt(G_APPLICATION(g_object_ref(application))) : nullptr),
      deps_(std::move(dependencies)) {
  // Before the other close handlers: a window that only hides keeps what they would save or end.
  window_.signal_delete_event().connect(sigc::mem_fun(*this, &BackgroundListening::onDelete), false);
  window_.signal_show().connect([this] {
    if (background_) comeBack();
  });
  if (!application_) return;
  addAction(kShowAction, &BackgroundListening::showActivated);
  addAction(kMuteAction, &BackgroundListening::muteActivated);
  addAction(kStopAction, &BackgroundListening::stopActivated);
  // A second start of the program activates this one: the window comes back.
  connections_.emplace_back(
      application_.get(),
      g_signal_connect(application_.get(), "activate", G_CALLBACK(&BackgroundListening::applicationActivated), this));
}

BackgroundListening::~BackgroundListening() {
  connections_.clear();
  if (application_) {
    // The application may outlive this object, so its action map must not keep these entries.
    for (const auto& action : actions_) {
      g_action_map_remove_action(G_ACTION_MAP(application_.get()), g_action_get_name(G_ACTION(action.get())));
    }
    if (std::exchange(held_, false)) g_application_release(application_.get());
  }
  if (deps_.statusIcon) deps_.statusIcon->hide();
}

// The action map takes its own reference; the one kept in actions_ gives the destructor the name
// to remove.
void BackgroundListening::addAction(const char* name, void (*activated)(GSimpleAction*, GVariant*, gpointer)) {
  auto action = adopt(g_simple_action_new(name, nullptr));
  connections_.emplace_back(action.get(), g_signal_connect(action.get(), "activate", G_CALLBACK(activated), this));
  g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action.get()));
  actions_.push_back(std::move(action));
}

// True stops the close, false passes the event on. The stored answer has three states: unset asks,
// false closes, true hides.
bool BackgroundListening::onDelete(GdkEventAny*) {
  if (quitting_ || !deps_.monitoring || !deps_.monitoring()) return false;
  if (keepListening_) {
    if (!*keepListening_) return false;
    goToBackground();
    return true;
  }
  // A second close while the question is open is swallowed without a second question.
  if (!asking_) spawn(askThenClose());
  return true;
}

Task<void> BackgroundListening::askThenClose() {
  // This object may be destroyed while the question is open; the weak pointer tells so without
  // touching a member.
  std::weak_ptr<char> alive = alive_;
  asking_ = true;
  auto asking = deps_.ask();
  const auto answer = co_await asking;
  if (alive.expired()) co_return;
  asking_ = false;
  if (!answer) co_return;  // the question was closed: the window stays
  // Stored only for a real answer, so a dismissed question is asked again at the next close.
  keepListening_ = answer;
  if (*answer) {
    goToBackground();
  } else {
    quit();
  }
}

void BackgroundListening::goToBackground() {
  if (background_) return;
  background_ = true;
  Logger::debug(LogType::flow, "Listening in the background");
  // GLib counts holds, so held_ makes sure that one hold is taken and later released once.
  if (application_ && !std::exchange(held_, true)) g_application_hold(application_.get());
  window_.hide();
  showStatusIcon();
  // Notifications travel over the session bus: without one there is nobody to tell.
  if (!deps_.notify || !application_ || !g_application_get_dbus_connection(application_.get()) ||
      std::exchange(notified_, true)) {
    // The exchange comes last in the condition, so hiding without a session bus does not use up
    // the one notification.
    return;
  }
  // Once per run: where the window went, and a way back without a status area.
  const auto& texts = currentLocalizations();
  auto notification = adopt(g_notification_new(std::string(texts.background_listening_title()).c_str()));
  g_notification_set_body(notification.get(), std::string(texts.background_listening_body()).c_str());
  // A notification names an application action with its prefix; the action map holds the bare
  // name.
  const std::string show = std::string("app.") + kShowAction;
  g_notification_set_default_action(notification.get(), show.c_str());
  g_notification_add_button(notification.get(), std::string(texts.desktop_alert_show()).c_str(), show.c_str());
  g_application_send_notification(application_.get(), kNotificationId, notification.get());
}

// Runs from the show signal, not from the code that presents the window. notified_ stays set, so a
// second trip to the background sends no notification.
void BackgroundListening::comeBack() {
  background_ = false;
  Logger::debug(LogType::flow, "The window is back");
  if (deps_.statusIcon) deps_.statusIcon->hide();
  if (application_) g_application_withdraw_notification(application_.get(), kNotificationId);
  if (application_ && std::exchange(held_, false)) g_application_release(application_.get());
}

void BackgroundListening::showStatusIcon() {
  if (!deps_.statusIcon) return;
  const auto& texts = currentLocalizations();
  const bool muted = deps_.allMuted && deps_.allMuted();
  deps_.statusIcon->show(std::string(texts.background_listening_title()),
                         {{std::string(texts.desktop_alert_show()), kShowAction},
                          {std::string(muted ? texts.background_unmute() : texts.background_mute()), kMuteAction},
                          {std::string(texts.background_stop_and_quit()), kStopAction}});
}

void BackgroundListening::quit() {
  // Set before the close, so that onDelete lets it through even while a session runs.
  quitting_ = true;
  if (application_ && std::exchange(held_, false)) g_application_release(application_.get());
  if (deps_.statusIcon) deps_.statusIcon->hide();
  window_.close();
}

void BackgroundListening::showActivated(GSimpleAction*, GVariant*, gpointer self) {
  guardCallback("show-window action", [&] { static_cast<BackgroundListening*>(self)->window_.present(); });
}

void BackgroundListening::muteActivated(GSimpleAction*, GVariant*, gpointer data) {
  guardCallback("mute-all action", [&] {
    auto* self = static_cast<BackgroundListening*>(data);
    if (self->deps_.switchMuteAll) self->deps_.switchMuteAll();
    // Only in the background: with the window open this call would bring the icon up.
    if (self->background_) self->showStatusIcon();  // its entry now says the other way
  });
}

void BackgroundListening::stopActivated(GSimpleAction*, GVariant*, gpointer self) {
  guardCallback("stop-and-quit action", [&] { static_cast<BackgroundListening*>(self)->quit(); });
}

void BackgroundListening::applicationActivated(GApplication*, gpointer self) {
  guardCallback("activate", [&] {
    auto* me = static_cast<BackgroundListening*>(self);
    // Presenting a hidden window shows it, and the show signal then leads to comeBack.
    if (me->background_) me->window_.present();
  });
}

}  // namespace quilo
