// The parent's per-baby alert switches, kept in the local preferences beside the baby's other
// settings and never sent anywhere.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/observable.h"
#include "service/alerts/station_alert.h"

namespace quilo {

class KeyValueStore;

class StationAlertSettings {
 public:
  explicit StationAlertSettings(std::shared_ptr<KeyValueStore> preferences);

  static std::string storageKey(const std::string& subjectId) { return "desktopAlerts-" + subjectId; }

  // The baby's switches, read from the preferences on first use.
  const Observable<StationAlertSwitches>& switches(const std::string& subjectId);
  void set(const std::string& subjectId, StationAlertKind kind, bool on);

 private:
  std::shared_ptr<KeyValueStore> preferences_;
  std::map<std::string, Observable<StationAlertSwitches>> switches_;
};

}  // namespace quilo
