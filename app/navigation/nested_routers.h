// The nested routers of the settings dialog and the monitoring-settings dialog: each a stack of
// pages inside its dialog (dialogs/router_dialogs.h opens them).
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "model/subject/api_subject.h"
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

// A new one for each opening of the monitoring-settings dialog, carrying the baby.
class MonitoringSettingsRouterConfiguration {
 public:
  explicit MonitoringSettingsRouterConfiguration(ApiSubject subject);
  const std::shared_ptr<Router>& router() const { return router_; }
  const ApiSubject& subject() const { return subject_; }
  void attach(Gtk::Box& host);

 private:
  ApiSubject subject_;
  std::shared_ptr<Router> router_;
  std::unique_ptr<ContainerNavigatorView> view_;
};

}  // namespace quilo
