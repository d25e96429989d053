// Desktop notifications through the running GApplication (GNotification): the desktop shows
// them with the program's name and icon, and their actions come back as application actions.
#pragma once

#include "service/alerts/station_alert.h"

namespace quilo {

// The application action a notification's click and button activate, with the baby's id.
inline constexpr const char* kShowBabyAction = "show-baby";

class GNotificationNotifier : public DesktopNotifier {
 public:
  void send(const DesktopNotification& notification) override;
};

}  // namespace quilo
