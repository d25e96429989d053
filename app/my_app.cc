#include "my_app.h"

#include "base/service_registry.h"
#include "configuration.h"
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
  notificationsService_->start();
}

}  // namespace quilo
