// The alert-settings dialog of a monitored baby: which events raise an alert. Four switches live
// on the child unit; "motion detected" and "motion video uploaded" stay on this station.
#pragma once

#include <memory>
#include <string>

#include <gtkmm.h>

#include "screens/monitoring/base_subject.h"
#include "service/alerts/station_alert_settings.h"

namespace quilo {

// The alert switches in the dialog's order; the last one is not part of `Notifications`.
enum class AlertSwitch {
  unpluggedFromBatteryCharging,
  batteryLowLevel,
  childAwake,
  childDisconnect,
  motionDetected,
  videoRecorded,
};

// The shown switches with one of them changed (`videoRecorded` changes nothing here).
Notifications withAlertSwitch(Notifications shown, AlertSwitch which, bool on);

// With `desktop`, a second section switches the alerts this computer shows for the baby.
std::unique_ptr<Gtk::Widget> makeNotificationsDialog(std::shared_ptr<BaseSubject> subject,
                                                     std::shared_ptr<StationAlertSettings> desktop = nullptr,
                                                     std::string subjectId = {});

}  // namespace quilo
