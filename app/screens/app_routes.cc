#include "screens/app_routes.h"

#include "navigation/router_configuration.h"
#include "screens/applogs/app_logs_screen.h"
#include "screens/splash/splash_screen.h"

namespace quilo {

std::vector<RouteDefinition> appRoutes() {
  auto placeholder = [](const RouteArguments& args) { return placeholderPage(args.path); };
  return {
      {"/", [](const RouteArguments&) { return std::make_unique<WidgetPage>(makeSplashScreen()); }},
      {"/onboarding", placeholder},
      {"/auth", placeholder},
      {"/pairOptions", placeholder},
      {"/login", placeholder},
      {"/register", placeholder},
      {"/resetPassword", placeholder},
      {"/producer", placeholder},
      {"/consumer", placeholder},
      {"/home", placeholder},
      {"/changePassword", placeholder},
      {"/account/register", placeholder},
      {"/account/login", placeholder},
      {"/logs", [](const RouteArguments&) { return std::make_unique<WidgetPage>(makeAppLogsScreen()); }},
      {"/master", placeholder},
  };
}

}  // namespace quilo
