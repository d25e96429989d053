/*
 * Turns the observables of each monitored baby into desktop notifications and an alarm sound.
 * Attaching a baby subscribes to them; a change updates that baby's status, which goes to the
 * alert rules, and these call back to notify. A lost media link also goes to the alarm, and its
 * list of ringing babies drives both the sound and a link-lost alert. A periodic tick records when
 * media last arrived, so that a loss can be dated from the real silence and not from the moment it
 * was noticed.
 */
#include "screens/monitoring/monitoring_alerts.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "app_localizations.h"
#include "base/c_callback_guard.h"
#include "base/gobject_ptr.h"
#include "base/service_registry.h"
#include "base/signal_connection.h"
#include "core/mqtt/network_connectivity.h"
#include "database/key_value_store.h"
#include "localization/localizations.h"
#include "screens/monitoring/master_subject.h"
#include "service/alerts/g_notification_notifier.h"
#include "service/logger/logger.h"

namespace quilo {

// The application action that notifications activate, present while the session runs.
class ShowBabyAction {
 public:
  // Without a default application nothing is installed, and the destructor takes the null pointer
  // as its sign to skip the removal.
  explicit ShowBabyAction(MonitoringAlerts::ShowBaby show) : show_(std::move(show)) {
    GApplication* application = g_application_get_default();
    if (!application) return;
    // GLib lends the default application, so a reference is taken for the pointer to own.
    application_ = adopt(G_APPLICATION(g_object_ref(application)));
    action_ = adopt(g_simple_action_new(kShowBabyAction, G_VARIANT_TYPE_STRING));
    // The signal keeps this object's address, which is one reason the class cannot be copied.
    activation_ = SignalConnection(
        action_.get(), g_signal_connect(action_.get(), "activate", G_CALLBACK(&ShowBabyAction::activated), this));
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action_.get()));
  }
  ~ShowBabyAction() {
    if (!application_) return;
    g_action_map_remove_action(G_ACTION_MAP(application_.get()), kShowBabyAction);
  }
  ShowBabyAction(const ShowBabyAction&) = delete;
  ShowBabyAction& operator=(const ShowBabyAction&) = delete;

 private:
  static void activated(GSimpleAction*, GVariant* parameter, gpointer data) {
    // An exception must not unwind through GLib's C frames, so the whole body runs inside the
    // guard.
    guardCallback("show-baby action", [&] {
      auto* self = static_cast<ShowBabyAction*>(data);
      // The default application may be a plain GApplication without windows, and even a GTK one
      // may have no active window; the baby is passed on in either case.
      if (GTK_IS_APPLICATION(self->application_.get())) {
        if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(self->application_.get()))) {
          gtk_window_present(window);
        }
      }
      if (parameter) self->show_(g_variant_get_string(parameter, nullptr));
    });
  }

  MonitoringAlerts::ShowBaby show_;
  GObjectPtr<GApplication> application_;
  GObjectPtr<GSimpleAction> action_;
  SignalConnection activation_;  // goes first: no activation reaches a destroyed holder
};

std::string_view stationAlertText(StationAlertKind kind, const AppLocalizations& texts) {
  switch (kind) {
    case StationAlertKind::awake: return texts.desktop_alert_awake();
    case StationAlertKind::noise: return texts.monitor_settings_switch_awake();
    case StationAlertKind::batteryLow: return texts.monitor_settings_switch_level();
    case StationAlertKind::unplugged: return texts.monitor_settings_switch_charging();
    case StationAlertKind::offline: return texts.monitor_settings_switch_disconnect();
    // Leaves the switch for the final return, so the function returns a text whatever the value,
    // while the missing default label lets the compiler warn about a new kind.
    case StationAlertKind::linkLost: break;
  }
  return texts.desktop_alert_link_lost();
}

MonitoringAlerts::Dependencies MonitoringAlerts::Dependencies::defaults() {
  Dependencies d;
  d.notifier = std::make_shared<GNotificationNotifier>();
  d.sound = std::make_shared<GstAlarmSound>();
  d.network = std::make_shared<GioNetworkConnectivity>();
  d.settings = std::make_shared<StationAlertSettings>(getIfRegistered<KeyValueStore>());
  return d;
}

MonitoringAlerts::MonitoringAlerts(Dependencies dependencies, NameOf nameOf, ShowBaby showBaby)
    : deps_(std::move(dependencies)),
      nameOf_(std::move(nameOf)),
      alerts_([this](const StationAlert& alert) { notify(alert); }, deps_.clock),
      alarm_(deps_.clock) {
  // The settings are used unchecked when a baby is attached, so they must exist; notifier, sound
  // and network may stay null and are tested where used.
  if (!deps_.settings) deps_.settings = std::make_shared<StationAlertSettings>(nullptr);
  ringingWatch_ = alarm_.ringing().listen([this](const std::vector<std::string>& ids) { ring(ids); });
  if (deps_.network) {
    networkWatch_ = deps_.network->listen(
        [this](const std::vector<NetworkKind>& kinds) { alarm_.setNetworkAvailable(hasUsableNetwork(kinds)); });
  }
  ticker_ = startPeriodicTimer(deps_.tick, [this] { tick(); });
  if (deps_.installShowBabyAction) showBaby_ = std::make_unique<ShowBabyAction>(std::move(showBaby));
}

// The timer stops first, as its callback uses the members about to go, and the ringing watch ends
// so that no late change restarts the sound. The sound is shared and could play on in another
// holder's hands, so it is stopped explicitly.
MonitoringAlerts::~MonitoringAlerts() {
  ticker_.remove();
  ringingWatch_.cancel();
  if (deps_.sound) deps_.sound->stop();
}

void MonitoringAlerts::attach(const std::string& subjectId, const std::shared_ptr<MasterSubject>& subject) {
  // A second attach for the same baby is ignored; otherwise every change would be handled twice.
  if (!subject || watched_.count(subjectId)) return;
  auto& watched = watched_[subjectId];
  // Held weakly: watching does not keep the baby's subject alive.
  watched.subject = subject;
  // The entry is already in the map at this point, so a value delivered during subscription finds
  // its status.
  watch(subjectId, watched, *subject);
}

// Each observable the alerts read updates its part of the baby's status.
void MonitoringAlerts::watch(const std::string& id, Watched& watched, const MasterSubject& subject) {
  // The callbacks capture the id, not the entry, and look it up on each change.
  auto& subs = watched.subscriptions;
  subs.push_back(deps_.settings->switches(id).listen(
      [this, id](const StationAlertSwitches& switches) { alerts_.setSwitches(id, switches); }));
  subs.push_back(subject.activeState().listen(
      [this, id](ActiveState state) { changed(id, [&](BabyStatus& s) { s.activity = state; }); }));
  subs.push_back(subject.audioThreshold().listen(
      [this, id](std::int64_t threshold) { changed(id, [&](BabyStatus& s) { s.noiseThreshold = threshold; }); }));
  subs.push_back(subject.audioLevelHistory().listen([this, id](const AudioLevelHistory& history) {
    // An empty history says nothing about noise, so the last known level stays.
    if (history && !history->empty()) changed(id, [&](BabyStatus& s) { s.noiseLevel = history->back(); });
  }));
  subs.push_back(subject.batteryState().listen(
      [this, id](const Battery& battery) { changed(id, [&](BabyStatus& s) { s.battery = battery; }); }));
  subs.push_back(subject.slaveDeviceId().listen([this, id](const std::optional<std::string>& device) {
    changed(id, [&](BabyStatus& s) { s.childLinked = device.has_value(); });
  }));
  subs.push_back(subject.connectionStatus().listen([this, id](ConnectionStatus status) {
    // Any status other than connected counts as a lost link, including one still being set up.
    const bool up = status == ConnectionStatus::connected;
    changed(id, [&](BabyStatus& s) { s.mediaLinkUp = up; });
    // Follows the status update, so the alert rules know of the loss before the alarm does.
    linkChanged(id, up);
  }));
}

void MonitoringAlerts::linkChanged(const std::string& subjectId, bool up) {
  auto it = watched_.find(subjectId);
  if (it == watched_.end()) return;
  auto& watched = it->second;
  if (up) {
    // Media from the connection before must not date the next loss.
    watched.lastMedia.reset();
    alarm_.setLinkUp(subjectId, true);
    return;
  }
  // Gone since the last media the counters showed (at most a tick old); without such a look, a
  // loss noticed while the child unit is still linked was found by the link's silence detector,
  // which waits its window first. A child unit that left is gone from now.
  const auto now = deps_.clock();
  // Stays empty when the child unit has left and no media was seen, which lets the alarm count
  // from now.
  std::optional<std::chrono::steady_clock::time_point> since;
  if (watched.lastMedia) {
    // Never further back than the silence window. If that were 5 seconds, media last seen 8
    // seconds ago would give a start 5 seconds ago, and media seen 2 seconds ago would keep its
    // own time.
    since = std::max(*watched.lastMedia, now - kSilenceWindow);
  } else if (watched.status.childLinked) {
    since = now - kSilenceWindow;
  }
  Logger::debug(LogType::webrtc, "Media link of " + subjectId + " lost, quiet for " +
                                     std::to_string((now - since.value_or(now)) / std::chrono::milliseconds(1)) +
                                     " ms");
  alarm_.setLinkUp(subjectId, false, since);
}

void MonitoringAlerts::tick() {
  for (auto& [id, watched] : watched_) {
    // Once a link is down its last media time is left alone. The look comes before the alarm's own
    // tick.
    if (watched.status.mediaLinkUp) lookAtMedia(watched);
  }
  alarm_.tick();
}

void MonitoringAlerts::lookAtMedia(Watched& watched) {
  auto subject = watched.subject.lock();
  // The connection is built in stages and any of them may still be missing; then there is nothing
  // to count.
  if (!subject || !subject->peerConnection() || !subject->peerConnection()->engineConnection()) return;
  const auto stats = subject->peerConnection()->engineConnection()->receiveStats();
  // Frames and samples are different units, but only growth of the sum matters, so either kind of
  // media proves that the link is alive.
  const auto seen = stats.videoFramesDecoded + stats.audioSamplesDecoded;
  // Counters that went back belong to a new connection: a new start, not media.
  if (seen > watched.mediaSeen) watched.lastMedia = deps_.clock();
  // Stored even when it fell. After 950, a new connection's 30 is not taken for media, but it
  // becomes the base, so 40 on the next tick is.
  watched.mediaSeen = seen;
}

void MonitoringAlerts::changed(const std::string& subjectId, const std::function<void(BabyStatus&)>& change) {
  // Uses find because the index operator would create an entry anew for a baby already detached.
  auto it = watched_.find(subjectId);
  if (it == watched_.end()) return;
  change(it->second.status);
  // The rules get the whole status each time, not just the part that changed.
  alerts_.update(subjectId, it->second.status);
}

void MonitoringAlerts::detach(const std::string& subjectId) {
  // The entry goes first, so a late callback through changed or linkChanged finds nothing and
  // cannot bring the baby back into the rules or the alarm after they forget it.
  watched_.erase(subjectId);
  alerts_.forget(subjectId);
  alarm_.forget(subjectId);
}

void MonitoringAlerts::notify(const StationAlert& alert) {
  if (!deps_.notifier) return;
  const auto& texts = currentLocalizations();
  DesktopNotification n;
  // Built from kind and baby, so a repeated alert has the same id, and GNotification replaces the
  // earlier one instead of stacking a second.
  n.id = std::string(stationAlertKindName(alert.kind)) + "-" + alert.subjectId;
  // Falls back to the id when no name lookup was given.
  n.title = nameOf_ ? nameOf_(alert.subjectId) : alert.subjectId;
  n.body = std::string(stationAlertText(alert.kind, texts));
  n.subjectId = alert.subjectId;
  n.actionLabel = std::string(texts.desktop_alert_show());
  n.urgent = alert.kind == StationAlertKind::linkLost || alert.kind == StationAlertKind::offline;
  deps_.notifier->send(n);
}

// The sound follows whether anyone rings; each baby that starts ringing also gets its alert.
void MonitoringAlerts::ring(const std::vector<std::string>& subjects) {
  // Compared with the previous list: after a alone, a and b together raise an alert for b only.
  // Once a has stopped ringing, its next ring counts as new.
  for (const auto& id : subjects) {
    if (std::find(ringingBefore_.begin(), ringingBefore_.end(), id) == ringingBefore_.end()) {
      alerts_.raise(id, StationAlertKind::linkLost);
    }
  }
  // Stored before the sound check, so that alerts are not repeated when there is no sound.
  ringingBefore_ = subjects;
  if (!deps_.sound) return;
  if (subjects.empty()) {
    deps_.sound->stop();
  } else {
    // Reached on each change while someone rings, so it can be called when the sound is already
    // playing.
    deps_.sound->start();
  }
}

}  // namespace quilo
