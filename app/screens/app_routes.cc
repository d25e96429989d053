#include "screens/app_routes.h"

#include <any>

#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/applogs/app_logs_screen.h"
#include "screens/home/home_screen.h"
#include "screens/monitoring/master_screen.h"
#include "screens/splash/splash_screen.h"

namespace quilo {

std::vector<RouteDefinition> appRoutes() {
  auto placeholder = [](const RouteArguments& args) { return placeholderPage(args.path); };
  return {
      {"/", [](const RouteArguments&) { return std::make_unique<WidgetPage>(makeSplashScreen()); }},
      {"/onboarding", placeholder},
      {routes::kAuth, placeholder},
      {"/pairOptions", placeholder},
      {"/login", placeholder},
      {"/register", placeholder},
      {"/resetPassword", placeholder},
      {"/producer", placeholder},
      {"/consumer", placeholder},
      {routes::kHome, [](const RouteArguments&) { return std::make_unique<WidgetPage>(makeHomeScreen()); }},
      {"/changePassword", placeholder},
      {"/account/register", placeholder},
      {"/account/login", placeholder},
      {"/logs", [](const RouteArguments&) { return std::make_unique<WidgetPage>(makeAppLogsScreen()); }},
      {routes::kMaster,
       [](const RouteArguments& args) {
         const auto* subjects = std::any_cast<std::vector<ApiSubject>>(&args.extra);
         return std::make_unique<WidgetPage>(makeMasterScreen(subjects ? *subjects : std::vector<ApiSubject>{}));
       }},
  };
}

}  // namespace quilo
