/*
 * Connects the guarded main router to a GTK box. The route table starts empty, so navigation opens
 * no page until setRoutes fills it, and nothing is displayed until attach supplies a view.
 */
#include "navigation/router_configuration.h"

#include "base/service_registry.h"
#include "repository/storage_repository.h"

namespace quilo {

void ContainerNavigatorView::show(Page* page) {
  // Removing a child only detaches it: the page owns its widget, so a covered page returns with
  // its state after a pop.
  for (auto* child : host_.get_children()) host_.remove(*child);
  // The cast is unchecked, so a router using this view must hold only WidgetPage pages.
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
  // The redirect function shares ownership of the guard, whose coroutine uses its members after
  // suspending.
  auto guard = std::make_shared<SignInGuard>([]() -> Task<bool> {
    auto storage = getIfRegistered<StorageRepository>();
    if (!storage) co_return false;
    auto reading = storage->getUser();
    auto user = co_await reading;
    co_return !user.isFailure() && user.value().has_value();
  });
  auto redirect = [guard](std::string location) { return guard->redirect(std::move(location)); };
  router_ = std::make_shared<Router>(std::vector<RouteDefinition>{}, std::move(redirect));
}

void RouterConfiguration::attach(Gtk::Box& host) {
  view_ = std::make_unique<ContainerNavigatorView>(host);
  router_->setView(view_.get());
}

}  // namespace quilo
