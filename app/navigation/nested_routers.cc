/*
 * Builds two routers without a guard, so nested navigation is not redirected to sign-in, and fills
 * their tables with placeholder pages. Both start with an empty stack: attach gives the router a
 * view over the dialog's box, and a later go or push shows the first page. The settings stack
 * stays in place between dialogs, while the monitoring one is popped down to its last page on
 * destruction.
 */
#include "navigation/nested_routers.h"

#include "navigation/routes.h"

namespace quilo {

namespace {
std::vector<RouteDefinition> placeholders(std::initializer_list<const char*> paths) {
  std::vector<RouteDefinition> routes;
  for (const char* path : paths) {
    routes.push_back({path, [](const RouteArguments& args) { return placeholderPage(args.path); }});
  }
  return routes;
}
}  // namespace

SettingsRouterConfiguration& SettingsRouterConfiguration::getInstance() {
  static SettingsRouterConfiguration configuration;
  return configuration;
}

SettingsRouterConfiguration::SettingsRouterConfiguration()
    : router_(std::make_shared<Router>(placeholders({routes::settings::kMenu, routes::settings::kSubjects,
                                                     routes::settings::kAccount, routes::settings::kChangePassword,
                                                     routes::settings::kDevices, routes::settings::kProducer}))) {}

void SettingsRouterConfiguration::attach(Gtk::Box& host) {
  // This assignment destroys the previous view while the router still holds its raw pointer, so
  // setView must follow before the router refreshes again.
  view_ = std::make_unique<ContainerNavigatorView>(host);
  router_->setView(view_.get());
}

MonitoringSettingsRouterConfiguration::MonitoringSettingsRouterConfiguration(std::string subjectId)
    : subjectId_(std::move(subjectId)),
      router_(std::make_shared<Router>(
          placeholders({routes::monitoring_settings::kMenu, routes::monitoring_settings::kNoiseSensitivity}))) {}

MonitoringSettingsRouterConfiguration::~MonitoringSettingsRouterConfiguration() {
  // Each pop refreshes, so the view is cleared before the loop starts.
  router_->setView(nullptr);  // the dialog's page host is going
  while (router_->canPop()) router_->pop();
}

void MonitoringSettingsRouterConfiguration::attach(Gtk::Box& host) {
  view_ = std::make_unique<ContainerNavigatorView>(host);
  router_->setView(view_.get());
}

}  // namespace quilo
