#include "navigation/nested_routers.h"

#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "navigation/routes.h"
#include "screens/monitoring/settings/monitoring_settings_screen.h"
#include "screens/monitoring/settings/noise_sensitivity_screen.h"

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
                            std::shared_ptr<Router> router, const char* styleClass = nullptr) {
  auto host = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  host->set_size_request(static_cast<int>(w(width)), static_cast<int>(h(height)));
  host->get_style_context()->add_class("nested-router");
  if (styleClass) host->get_style_context()->add_class(styleClass);
  attach(*host);
  auto going = router->go("/");
  co_await going;
  auto* raw = host.get();
  auto showing = DialogHost::instance().show(std::move(host), true);
  // A dialog in its own colour: the box around the page takes it too, corners included.
  if (styleClass && raw->get_parent()) raw->get_parent()->get_style_context()->add_class("primary");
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

namespace {
Task<void> pushNoiseSensitivity(Router& router) {
  auto pushing = router.push(routes::monitoring_settings::kNoiseSensitivity);
  co_await pushing;
}
}  // namespace

MonitoringSettingsRouterConfiguration::MonitoringSettingsRouterConfiguration(std::string subjectId)
    : subjectId_(std::move(subjectId)) {
  namespace r = routes::monitoring_settings;
  // The pages reach the router through the configuration, which outlives them.
  std::vector<RouteDefinition> routes = {
      {r::kMenu,
       [this](const RouteArguments&) {
         return std::make_unique<WidgetPage>(makeMonitoringSettingsScreen(
             subjectId_, [this] { spawn(pushNoiseSensitivity(*router_)); },
             [] { DialogHost::instance().closeTop(); }));
       }},
      {r::kNoiseSensitivity,
       [this](const RouteArguments&) {
         return std::make_unique<WidgetPage>(makeNoiseSensitivityScreen([this] { router_->pop(); }));
       }},
  };
  router_ = std::make_shared<Router>(std::move(routes));
}

MonitoringSettingsRouterConfiguration::~MonitoringSettingsRouterConfiguration() {
  router_->setView(nullptr);  // the dialog's page host is going
  while (router_->canPop()) router_->pop();
}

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

Task<void> showMonitoringSettingsDialog(std::string subjectId) {
  auto configuration = std::make_shared<MonitoringSettingsRouterConfiguration>(std::move(subjectId));
  auto showing = showRouterDialog(664, 500, [configuration](Gtk::Box& host) { configuration->attach(host); },
                                  configuration->router(), "monitoring-settings");
  co_await showing;  // the configuration lives as long as its dialog
}

}  // namespace quilo
