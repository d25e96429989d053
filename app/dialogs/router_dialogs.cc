#include "dialogs/router_dialogs.h"

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "navigation/nested_routers.h"
#include "navigation/routes.h"

namespace quilo {

namespace {
// A dialog whose whole content is a nested router's page host.
Task<void> showRouterDialog(int width, int height, const std::function<void(Gtk::Box&)>& attach,
                            std::shared_ptr<Router> router, bool dismissible, const char* styleClass = nullptr) {
  auto host = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  host->set_size_request(static_cast<int>(w(width)), static_cast<int>(h(height)));
  host->get_style_context()->add_class("nested-router");
  if (styleClass) host->get_style_context()->add_class(styleClass);
  attach(*host);
  auto going = router->go(routes::settings::kMenu);
  co_await going;
  auto* raw = host.get();
  auto showing = DialogHost::instance().show(std::move(host), dismissible);
  // A dialog in its own colour: the box around the page takes it too, corners included.
  if (styleClass && raw->get_parent()) raw->get_parent()->get_style_context()->add_class("primary");
  co_await showing;
}
}  // namespace

Task<void> showSettingsDialog() {
  auto& configuration = SettingsRouterConfiguration::getInstance();
  auto showing = showRouterDialog(
      664, 500, [&configuration](Gtk::Box& host) { configuration.attach(host); }, configuration.router(), false,
      "settings-dialog");
  co_await showing;
}

Task<void> showMonitoringSettingsDialog(std::shared_ptr<MonitoringSettingsRouterConfiguration> configuration) {
  auto showing = showRouterDialog(
      664, 500, [configuration](Gtk::Box& host) { configuration->attach(host); }, configuration->router(), true,
      "monitoring-settings");
  co_await showing;  // the configuration lives as long as its dialog
}

}  // namespace quilo
