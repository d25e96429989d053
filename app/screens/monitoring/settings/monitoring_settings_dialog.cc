/*
 * Opens the two settings dialogs as tasks that finish when their dialog has closed. The monitoring
 * settings run on a router of their own with two pages, and the subject they act on is handed over
 * through the service registry, not through the pages' arguments. It must therefore be registered
 * before the pages are built.
 */
#include "screens/monitoring/settings/monitoring_settings_dialog.h"

#include "base/service_registry.h"
#include "dialogs/dialog_host.h"
#include "dialogs/router_dialogs.h"
#include "navigation/nested_routers.h"
#include "navigation/routes.h"
#include "screens/monitoring/settings/monitoring_settings_screen.h"
#include "screens/monitoring/settings/noise_sensitivity_screen.h"
#include "screens/monitoring/settings/notifications_dialog.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"

namespace quilo {

namespace {
// Takes the router by value so that the coroutine keeps it alive while the push is pending, since
// the caller spawns this and does not wait.
Task<void> pushNoiseSensitivity(std::shared_ptr<Router> router) {
  auto pushing = router->push(routes::monitoring_settings::kNoiseSensitivity);
  co_await pushing;
}

// The dialog's router with its pages: the menu and the noise page. The pages reach the router
// through the configuration, which outlives them.
std::shared_ptr<MonitoringSettingsRouterConfiguration> makeRouter(std::string subjectId) {
  auto configuration = std::make_shared<MonitoringSettingsRouterConfiguration>(std::move(subjectId));
  // The route lambdas capture this plain pointer, so they do not become owners of the
  // configuration.
  auto* raw = configuration.get();
  namespace r = routes::monitoring_settings;
  configuration->router()->setRoutes({
      {r::kMenu,
       [raw](const RouteArguments&) {
         return std::make_unique<WidgetPage>(makeMonitoringSettingsScreen(
             raw->subjectId(), [raw] { spawn(pushNoiseSensitivity(raw->router())); },
             [] { DialogHost::instance().closeTop(); }));
       }},
      {r::kNoiseSensitivity,
       [raw](const RouteArguments&) {
         return std::make_unique<WidgetPage>(makeNoiseSensitivityScreen([raw] { raw->router()->pop(); }));
       }},
  });
  return configuration;
}
}  // namespace

Task<void> showMonitorSettingsDialog(std::string subjectId, std::shared_ptr<BaseSubject> masterSubject) {
  // Replaces what an earlier opening may have left: the dialog must act on this baby.
  unregister<BaseSubject>();
  registerSingletonSafe<BaseSubject>(masterSubject);
  auto showing = showMonitoringSettingsDialog(makeRouter(std::move(subjectId)));
  co_await showing;
  // Compares first, because a later opening may have registered its own subject meanwhile, and
  // that one has to stay.
  if (getIfRegistered<BaseSubject>() == masterSubject) unregister<BaseSubject>();
}

Task<void> showNotificationsDialog(std::shared_ptr<BaseSubject> masterSubject,
                                   std::shared_ptr<StationAlertSettings> desktop, std::string subjectId) {
  auto showing =
      openSettingDialog(makeNotificationsDialog(std::move(masterSubject), std::move(desktop), std::move(subjectId)));
  co_await showing;
}

}  // namespace quilo
