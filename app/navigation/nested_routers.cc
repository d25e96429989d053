#include "navigation/nested_routers.h"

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
    : router_(std::make_shared<Router>(placeholders({"/", "/settings/subjects", "/settings/account", "/changePassword",
                                                     "/settings/devices", "/settings/producer"}))) {}

void SettingsRouterConfiguration::attach(Gtk::Box& host) {
  view_ = std::make_unique<ContainerNavigatorView>(host);
  router_->setView(view_.get());
}

MonitoringSettingsRouterConfiguration::MonitoringSettingsRouterConfiguration(ApiSubject subject)
    : subject_(std::move(subject)),
      router_(std::make_shared<Router>(placeholders({"/", "/monitoringsettings/noiseSensitivity"}))) {}

void MonitoringSettingsRouterConfiguration::attach(Gtk::Box& host) {
  view_ = std::make_unique<ContainerNavigatorView>(host);
  router_->setView(view_.get());
}

}  // namespace quilo
