#include "dialogs/router_dialogs.h"

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "navigation/nested_routers.h"

namespace quilo {

namespace {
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
