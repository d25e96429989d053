#include "my_app.h"

#include "base/service_registry.h"
#include "configuration.h"
#include "navigation/router_configuration.h"
#include "service/notifications_service.h"
#include "service/logger/logger.h"

namespace quilo {

MyApp::MyApp(Gtk::Container& view) : notificationsService_(get<NotificationsService>()) {
  root_.set_hexpand(true);
  root_.set_vexpand(true);
  root_.add(content_);
  view.add(root_);
  root_.show_all();
  onFirstBuild();
}

MyApp::~MyApp() { Logger::instance().flush(); }

std::string MyApp::title() { return "Quilo Lite " + configuration().variant; }

void MyApp::onFirstBuild() {
  Logger::debug(LogType::flow, "AppStarted");
  auto& routing = RouterConfiguration::getInstance();
  routing.attach(content_);
  notificationsService_->start();
  // A start location may be given for diagnostics (QUILO_START_LOCATION=/logs).
  const char* start = g_getenv("QUILO_START_LOCATION");
  spawn(routing.router()->go(start && *start ? start : "/"));
}

}  // namespace quilo
