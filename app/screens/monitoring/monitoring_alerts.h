// The station's own alerts for one monitoring session: follows each baby's live status, turns
// changes into desktop notifications, rings the link-lost alarm, and opens a baby when the
// parent clicks one of its notifications.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/glib_source.h"
#include "base/observable.h"
#include "service/alerts/alarm_sound.h"
#include "service/alerts/link_lost_alarm.h"
#include "service/alerts/station_alert_settings.h"
#include "service/alerts/station_alerts.h"

namespace quilo {

class AppLocalizations;
class MasterSubject;
class NetworkConnectivity;
class ShowBabyAction;

// The line that tells the parent what happened, also the label of the kind's switch.
std::string_view stationAlertText(StationAlertKind kind, const AppLocalizations& texts);

class MonitoringAlerts {
 public:
  struct Dependencies {
    std::shared_ptr<DesktopNotifier> notifier;
    std::shared_ptr<AlarmSound> sound;
    std::shared_ptr<NetworkConnectivity> network;  // no watch of this station's network when null
    std::shared_ptr<StationAlertSettings> settings;
    StationAlerts::Clock clock = std::chrono::steady_clock::now;
    std::chrono::milliseconds tick = std::chrono::seconds(1);
    bool installShowBabyAction = true;
    // The desktop's notifications, the default audio output, this computer's network monitor
    // and the registered preferences.
    static Dependencies defaults();
  };
  using NameOf = std::function<std::string(const std::string& subjectId)>;
  using ShowBaby = std::function<void(const std::string& subjectId)>;

  MonitoringAlerts(Dependencies dependencies, NameOf nameOf, ShowBaby showBaby);
  ~MonitoringAlerts();
  MonitoringAlerts(const MonitoringAlerts&) = delete;
  MonitoringAlerts& operator=(const MonitoringAlerts&) = delete;

  void attach(const std::string& subjectId, const std::shared_ptr<MasterSubject>& subject);
  void detach(const std::string& subjectId);

  const Observable<std::vector<std::string>>& ringing() const { return alarm_.ringing(); }
  void acknowledge() { alarm_.acknowledge(); }
  const std::shared_ptr<StationAlertSettings>& settings() const { return deps_.settings; }
  const std::shared_ptr<AlarmSound>& sound() const { return deps_.sound; }

 private:
  struct Watched {
    BabyStatus status;
    std::weak_ptr<MasterSubject> subject;
    std::uint64_t mediaSeen = 0;  // received frames and samples at the last look
    std::optional<std::chrono::steady_clock::time_point> lastMedia;
    std::vector<Subscription> subscriptions;
  };
  // The link's own loss detection waits for some seconds of silence; the media counters tell
  // when it really went quiet.
  static constexpr std::chrono::seconds kSilenceWindow{5};
  void tick();
  void lookAtMedia(Watched& watched);
  void linkChanged(const std::string& subjectId, bool up);
  void watch(const std::string& subjectId, Watched& watched, const MasterSubject& subject);
  void changed(const std::string& subjectId, const std::function<void(BabyStatus&)>& change);
  void notify(const StationAlert& alert);
  void ring(const std::vector<std::string>& subjects);

  Dependencies deps_;
  NameOf nameOf_;
  StationAlerts alerts_;
  LinkLostAlarm alarm_;
  std::map<std::string, Watched> watched_;
  std::vector<std::string> ringingBefore_;
  Subscription ringingWatch_;
  Subscription networkWatch_;
  SourceId ticker_;
  std::unique_ptr<ShowBabyAction> showBaby_;
};

}  // namespace quilo
