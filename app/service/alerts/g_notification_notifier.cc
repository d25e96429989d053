/*
 * Turns an alert into a GNotification whose click and button both activate the same application
 * action with the baby's id.
 */
#include "service/alerts/g_notification_notifier.h"

#include <gio/gio.h>

#include "base/gobject_ptr.h"
#include "service/logger/logger.h"

namespace quilo {

void GNotificationNotifier::send(const DesktopNotification& n) {
  GApplication* application = g_application_get_default();
  // GNotification needs a registered application to send through; without one the alert is logged
  // and dropped.
  if (!application || !g_application_get_is_registered(application)) {
    Logger::warning(LogType::flow, "No application to show the alert \"" + n.id + "\"");
    return;
  }
  auto notification = adopt(g_notification_new(n.title.c_str()));
  g_notification_set_body(notification.get(), n.body.c_str());
  g_notification_set_priority(notification.get(),
                              n.urgent ? G_NOTIFICATION_PRIORITY_URGENT : G_NOTIFICATION_PRIORITY_HIGH);
  // The "app." prefix addresses an action of the application itself, and "s" declares its target
  // as a string, so the handler must take a string parameter.
  const std::string action = std::string("app.") + kShowBabyAction;
  g_notification_set_default_action_and_target(notification.get(), action.c_str(), "s", n.subjectId.c_str());
  g_notification_add_button_with_target(notification.get(), n.actionLabel.c_str(), action.c_str(), "s",
                                        n.subjectId.c_str());
  g_application_send_notification(application, n.id.c_str(), notification.get());
}

}  // namespace quilo
