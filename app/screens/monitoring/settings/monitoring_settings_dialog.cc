#include "screens/monitoring/settings/monitoring_settings_dialog.h"

#include "base/service_registry.h"
#include "dialogs/dialog_host.h"
#include "navigation/nested_routers.h"
#include "screens/monitoring/settings/notifications_dialog.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"

namespace quilo {

Task<void> showMonitorSettingsDialog(std::string subjectId, std::shared_ptr<BaseSubject> masterSubject) {
  // Replaces what an earlier opening may have left: the dialog must act on this baby.
  unregister<BaseSubject>();
  registerSingletonSafe<BaseSubject>(masterSubject);
  auto showing = showMonitoringSettingsDialog(std::move(subjectId));
  co_await showing;
  if (getIfRegistered<BaseSubject>() == masterSubject) unregister<BaseSubject>();
}

Task<void> showNotificationsDialog(std::shared_ptr<BaseSubject> masterSubject) {
  auto showing = openSettingDialog(makeNotificationsDialog(std::move(masterSubject)));
  co_await showing;
}

}  // namespace quilo
