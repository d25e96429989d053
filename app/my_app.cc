/*
 * Builds the widget tree inside the given container, ties it to its top-level window and opens the
 * first route. The constructor sets up styling, dialogs and error handling first, then
 * window-bound helpers, then routing and notifications. The helpers need a real window, so
 * adoptWindow either creates them at once or waits until the view is placed in one.
 */
#include "my_app.h"

#include <utility>

#include "base/channels.h"
#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/nested_routers.h"
#include "navigation/router_configuration.h"
#include "plugin_api/window_integration.h"
#include "screens/app_routes.h"
#include "screens/desktop/application_icon.h"
#include "screens/desktop/background_listening.h"
#include "screens/desktop/desktop_shortcuts.h"
#include "screens/desktop/window_geometry.h"
#include "service/configuration.h"
#include "service/logger/logger.h"
#include "service/notifications_service.h"
#include "style/theme.h"
#include "widget/window_mode.h"

namespace quilo {

MyApp::MyApp(Gtk::Container& view) : notificationsService_(get<NotificationsService>()) {
  applyTheme(view.get_screen());
  applyTextDirection(preferredDesktopLocale());
  view.get_style_context()->add_class("quilo");
  root_.set_hexpand(true);
  root_.set_vexpand(true);
  root_.add(content_);
  view.add(root_);
  root_.show_all();
  DialogHost::instance().attach(root_);
  ListenErrorsMixin::setErrorHandler(handleError);
  // Sizes follow the window: they shrink below the design size and never grow past it.
  if (auto window = channel<plugin_api::WindowIntegration>(plugin_api::kWindowChannel)) {
    auto apply = [](plugin_api::WindowSize size) {
      setWindowSize(size.width, size.height);
      setThemeScale(wh(1.0));
    };
    // The listener reports only later changes, so the current size is applied once by hand.
    apply(window->size());
    window->addSizeListener(apply);
  }
  adoptWindow(view);
  onFirstBuild();
}

// Runs before the members are destroyed, so the logger shuts down while the window helpers still
// exist.
MyApp::~MyApp() { Logger::shutdown(); }

void MyApp::adoptWindow(Gtk::Widget& view) {
  // shortcuts_ doubles as the "already adopted" mark: the hierarchy signal can fire again whenever
  // the view moves, and the helpers must be created only once.
  if (shortcuts_) return;
  auto* window = toplevelWindow(view);
  if (!window) {
    // Not in its window yet: once it is (the connection ends with this object).
    if (!std::exchange(waitingForWindow_, true)) {
      // Connected at most once, because exchange returns false only the first time. hide drops the
      // signal's previous-toplevel argument, which adoptWindow does not take.
      view.signal_hierarchy_changed().connect(
          sigc::hide(sigc::bind(sigc::mem_fun(*this, &MyApp::adoptWindow), sigc::ref(view))));
    }
    return;
  }
  setApplicationIcon(*window);
  // First: its close handler runs before the geometry keeper's, which would close the window.
  background_ = std::make_unique<BackgroundListening>(*window, g_application_get_default(),
                                                      BackgroundListening::Dependencies::defaults());
  // The quit callback uses background_, so that must exist first; being declared earlier, it is
  // also destroyed after the shortcuts.
  shortcuts_ = std::make_unique<DesktopShortcuts>(*window, [this] { background_->quit(); });
  geometry_ = std::make_unique<WindowGeometryKeeper>(*window, get<KeyValueStore>());
}

std::string MyApp::title() { return "Quilo Lite " + configuration().variant; }

void MyApp::onFirstBuild() {
  Logger::debug(LogType::flow, "AppStarted");
  auto& routing = RouterConfiguration::getInstance();
  // Both routers get their routes before the first navigation below, which needs them to resolve
  // its location.
  routing.router()->setRoutes(appRoutes());
  SettingsRouterConfiguration::getInstance().router()->setRoutes(settingsRoutes());
  routing.attach(content_);
  notificationsService_->start();
  // A start location may be given for diagnostics (QUILO_START_LOCATION=/logs).
  const char* start = g_getenv("QUILO_START_LOCATION");
  // An unset or empty variable falls back to "/".
  spawn(routing.router()->go(start && *start ? start : "/"));
}

}  // namespace quilo
