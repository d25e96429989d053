/*
 * Runs a small router of its own inside a dialog, with an empty base page and the pairing page
 * pushed on top. The coroutine waits for the pushed page's result, closes the dialog, and returns
 * that result as its answer.
 */
#include "screens/home/add_device_dialog.h"

#include <gtkmm.h>

#include <any>
#include <memory>

#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/pairing/producer_screen.h"

namespace quilo {

namespace {

constexpr int kWidth = 664;
constexpr int kHeight = 600;

std::shared_ptr<Router> makeAddDeviceRouter() {
  // The router stores its page builders, so a shared pointer captured in one would keep the router
  // alive for ever.
  auto router = std::make_shared<Router>(std::vector<RouteDefinition>{});
  std::weak_ptr<Router> weak = router;
  router->setRoutes({
      {routes::add_device::kBase,
       [](const RouteArguments&) { return std::make_unique<WidgetPage>(std::make_unique<Gtk::Box>()); }},
      {routes::add_device::kProducer,
       [weak](const RouteArguments&) { return std::make_unique<WidgetPage>(makeProducerScreen(true, weak.lock())); }},
  });
  return router;
}

}  // namespace

Task<bool> showAddDeviceDialog() {
  auto router = makeAddDeviceRouter();
  auto host = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  host->set_size_request(static_cast<int>(w(kWidth)), static_cast<int>(h(kHeight)));
  host->get_style_context()->add_class("nested-router");
  host->get_style_context()->add_class("add-device-dialog");
  ContainerNavigatorView view(*host);
  router->setView(&view);
  auto going = router->go(routes::add_device::kBase);
  co_await going;
  auto producing = router->push(routes::add_device::kProducer);
  auto* raw = host.get();
  auto showing = DialogHost::instance().show(std::move(host), false);
  if (raw->get_parent()) raw->get_parent()->get_style_context()->add_class("primary");
  const std::any result = co_await producing;  // the producer popped: back pressed, or paired
  DialogHost::instance().closeTop();
  co_await showing;
  // The view is a local of this coroutine, so the router must not keep its address afterwards.
  router->setView(nullptr);
  // The cast gives null when the result holds no bool, and that counts as not paired.
  const auto* paired = std::any_cast<bool>(&result);
  co_return paired&&* paired;
}

}  // namespace quilo
