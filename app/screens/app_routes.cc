/*
 * Builds the route tables of the main router and of the settings dialog, pairing each path with a
 * function that creates its page. The tables hold factories, not widgets, so listing a screen does
 * not build it. Some screens appear in both tables and are given the router of the table they
 * belong to, so that they navigate within the right stack. The master screen is the one route that
 * reads the arguments passed with the navigation.
 */
#include "screens/app_routes.h"

#include <any>

#include "navigation/nested_routers.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/account/account_screen.h"
#include "screens/applogs/app_logs_screen.h"
#include "screens/auth/auth_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/auth/reset_password_screen.h"
#include "screens/home/home_screen.h"
#include "screens/monitoring/master_screen.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/pairing/consumer_screen.h"
#include "screens/pairing/pair_options_screen.h"
#include "screens/pairing/producer_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/splash/splash_screen.h"
#include "screens/subjects/subjects_screen.h"

namespace quilo {

namespace {

// Wraps a screen factory that needs no arguments. The factory is copied into the route and runs
// again for each page built, so two visits get separate widgets.
template <typename Make>
RouteDefinition page(const char* path, Make make) {
  return {path, [make](const RouteArguments&) { return std::make_unique<WidgetPage>(make()); }};
}

}  // namespace

std::vector<RouteDefinition> appRoutes() {
  // Routers are looked up inside the lambdas, when a page is built, not while this table is being
  // put together. The boolean tells the entry points of one screen apart: login and register get
  // false on the sign-in paths and true on the account paths.
  return {
      page(routes::kSplash, [] { return makeSplashScreen(); }),
      page(routes::kOnboarding, [] { return makeOnboardingScreen(); }),
      page(routes::kAuth, [] { return makeAuthScreen(); }),
      page(routes::kPairOptions, [] { return makePairOptionsScreen(); }),
      page(routes::kLogin, [] { return makeLoginScreen(false); }),
      page(routes::kRegister, [] { return makeRegisterScreen(false); }),
      page(routes::kResetPassword, [] { return makeResetPasswordScreen(); }),
      page(routes::kProducer, [] { return makeProducerScreen(false, RouterConfiguration::getInstance().router()); }),
      page(routes::kConsumer, [] { return makeConsumerScreen(); }),
      page(routes::kHome, [] { return makeHomeScreen(); }),
      page(routes::kChangePassword,
           [] { return makeChangePasswordScreen(RouterConfiguration::getInstance().router()); }),
      page(routes::kAccountRegister, [] { return makeRegisterScreen(true); }),
      page(routes::kAccountLogin, [] { return makeLoginScreen(true); }),
      page(routes::kLogs, [] { return makeAppLogsScreen(); }),
      {routes::kMaster,
       [](const RouteArguments& args) {
         // The pointer form of any_cast gives null instead of throwing when the extra is absent or
         // of another type. Opened with a vector of two subjects, the screen gets a copy of both;
         // opened with nothing, it gets an empty list. The type must match exactly, so a caller
         // has to pass a std::vector<ApiSubject>.
         const auto* subjects = std::any_cast<std::vector<ApiSubject>>(&args.extra);
         return std::make_unique<WidgetPage>(makeMasterScreen(subjects ? *subjects : std::vector<ApiSubject>{}));
       }},
  };
}

std::vector<RouteDefinition> settingsRoutes() {
  return {
      page(routes::settings::kMenu, [] { return makeSettingsScreen(); }),
      page(routes::settings::kSubjects,
           [] {
             // Going back pops the settings router, which leaves the main router's stack as it
             // was.
             return makeSubjectsScreen({.onBack = [] { SettingsRouterConfiguration::getInstance().router()->pop(); }});
           }),
      page(routes::settings::kAccount, [] { return makeAccountScreen(); }),
      page(routes::settings::kChangePassword,
           [] { return makeChangePasswordScreen(SettingsRouterConfiguration::getInstance().router()); }),
      page(routes::settings::kDevices, [] { return makeDevicesScreen(); }),
      page(routes::settings::kProducer,
           [] { return makeProducerScreen(true, SettingsRouterConfiguration::getInstance().router()); }),
  };
}

}  // namespace quilo
