#include "navigation/router_configuration.h"

#include "base/service_registry.h"
#include "repository/storage_repository.h"
#include "navigation/routes.h"
#include "screens/applogs/app_logs_screen.h"
#include "screens/home/home_screen.h"
#include "screens/monitoring/master_screen.h"
#include "screens/splash/splash_screen.h"

namespace quilo {

void ContainerNavigatorView::show(Page* page) {
  for (auto* child : host_.get_children()) host_.remove(*child);
  auto* widget = static_cast<WidgetPage*>(page)->widget.get();
  host_.pack_start(*widget, Gtk::PACK_EXPAND_WIDGET);
  widget->show_all();
}

std::unique_ptr<Page> placeholderPage(const std::string& routeName) {
  auto label = std::make_unique<Gtk::Label>(routeName);
  label->get_style_context()->add_class("placeholder-page");
  label->set_hexpand(true);
  label->set_vexpand(true);
  return std::make_unique<WidgetPage>(std::move(label));
}

RouterConfiguration& RouterConfiguration::getInstance() {
  static RouterConfiguration configuration;
  return configuration;
}

RouterConfiguration::RouterConfiguration() {
  auto placeholder = [](const RouteArguments& args) { return placeholderPage(args.path); };
  std::vector<RouteDefinition> routes = {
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
  auto guard = std::make_shared<SignInGuard>([]() -> Task<bool> {
    auto storage = getIfRegistered<StorageRepository>();
    if (!storage) co_return false;
    auto reading = storage->getUser();
    auto user = co_await reading;
    co_return !user.isFailure() && user.value().has_value();
  });
  router_ = std::make_shared<Router>(std::move(routes), [guard](std::string location) { return guard->redirect(std::move(location)); });
}

void RouterConfiguration::attach(Gtk::Box& host) {
  view_ = std::make_unique<ContainerNavigatorView>(host);
  router_->setView(view_.get());
}

}  // namespace quilo
