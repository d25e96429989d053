// The main router of the window: the sign-in guard and the GTK host that shows the top page.
// The route table names screens, which sit above navigation: the application sets it at start
// (screens/app_routes.h).
#pragma once

#include <gtkmm.h>

#include <memory>

#include "navigation/router.h"

namespace quilo {

// A page made of one widget, owned by the page.
struct WidgetPage : Page {
  explicit WidgetPage(std::unique_ptr<Gtk::Widget> w) : widget(std::move(w)) {}
  std::unique_ptr<Gtk::Widget> widget;
};

// Shows the top page in a container (the only child it holds).
class ContainerNavigatorView : public NavigatorView {
 public:
  explicit ContainerNavigatorView(Gtk::Box& host) : host_(host) {}
  void show(Page* page) override;

 private:
  Gtk::Box& host_;
};

class RouterConfiguration {
 public:
  static RouterConfiguration& getInstance();

  const std::shared_ptr<Router>& router() const { return router_; }
  // Attaches the window's page host; navigation shows pages there.
  void attach(Gtk::Box& host);

 private:
  RouterConfiguration();
  std::shared_ptr<Router> router_;
  std::unique_ptr<ContainerNavigatorView> view_;
};

// A plain page naming a route whose screen is not built yet.
std::unique_ptr<Page> placeholderPage(const std::string& routeName);

}  // namespace quilo
