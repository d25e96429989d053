#include "navigation/nested_routers.h"

#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"

namespace quilo {

namespace {
std::vector<RouteDefinition> placeholders(std::initializer_list<const char*> paths) {
  std::vector<RouteDefinition> routes;
  for (const char* path : paths) {
    routes.push_back({path, [](const RouteArguments& args) { return placeholderPage(args.path); }});
  }
  return routes;
}

// A dialog whose whole content is a nested router's page host.
Task<void> showRouterDialog(int width, int height, const std::function<void(Gtk::Box&)>& attach,
                            std::shared_ptr<Router> router) {
  auto host = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  host->set_size_request(static_cast<int>(w(width)), static_cast<int>(h(height)));
  host->get_style_context()->add_class("nested-router");
  attach(*host);
  auto going = router->go("/");
  co_await going;
  auto showing = DialogHost::instance().show(std::move(host), true);
  co_await showing;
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

Task<void> showSettingsDialog() {
  auto& configuration = SettingsRouterConfiguration::getInstance();
  auto showing = showRouterDialog(664, 500, [&configuration](Gtk::Box& host) { configuration.attach(host); },
                                  configuration.router());
  co_await showing;
}

Task<void> showMonitoringSettingsDialog(ApiSubject subject) {
  auto configuration = std::make_shared<MonitoringSettingsRouterConfiguration>(std::move(subject));
  auto showing = showRouterDialog(664, 500, [configuration](Gtk::Box& host) { configuration->attach(host); },
                                  configuration->router());
  co_await showing;  // the configuration lives as long as its dialog
}

}  // namespace quilo
