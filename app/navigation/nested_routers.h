// The nested routers of the settings dialog and the monitoring-settings dialog: each a stack of
// pages inside its dialog. Their pages are screens, handed down from above as route tables.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "navigation/router.h"
#include "navigation/router_configuration.h"

namespace quilo {

// One per process, reused by every opening of the settings dialog.
class SettingsRouterConfiguration {
 public:
  static SettingsRouterConfiguration& getInstance();
  const std::shared_ptr<Router>& router() const { return router_; }
  void attach(Gtk::Box& host);

 private:
  SettingsRouterConfiguration();
  std::shared_ptr<Router> router_;
  std::unique_ptr<ContainerNavigatorView> view_;
};

// A new one for each opening of the monitoring-settings dialog, carrying the baby's identifier.
// Until the screens give their pages (router()->setRoutes), its routes show placeholders.
class MonitoringSettingsRouterConfiguration {
 public:
  explicit MonitoringSettingsRouterConfiguration(std::string subjectId);
  // Pops what is still pushed: a pushed page waits for its pop and holds the router meanwhile.
  ~MonitoringSettingsRouterConfiguration();
  const std::shared_ptr<Router>& router() const { return router_; }
  const std::string& subjectId() const { return subjectId_; }
  void attach(Gtk::Box& host);

 private:
  std::string subjectId_;
  std::shared_ptr<Router> router_;
  std::unique_ptr<ContainerNavigatorView> view_;
};

}  // namespace quilo
