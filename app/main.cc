// The application module's entry: start-up steps in their order, then the user interface.
#include <gtkmm.h>

#include <clocale>
#include <memory>

#include "base/channels.h"
#include "dependencies.h"
#include "my_app.h"
#include "plugin_api/app_host.h"
#include "plugin_api/media_player.h"
#include "quilo/build_config.h"
#include "service/configuration.h"
#include "service/crash_reporter.h"
#include "service/logger/logger.h"

namespace quilo {
namespace {

std::unique_ptr<MyApp> gApp;

Task<void> startApp(Gtk::Container* view) {
  // 1. Toolkit bindings: initialised by the entry point, before the view is wrapped.
  // 2. The media player library (records playback).
  if (auto player = channel<plugin_api::MediaPlayer>(plugin_api::kMediaPlayerChannel);
      !player || !player->initialize()) {
    std::setlocale(LC_NUMERIC, "C");
    Logger::error(LogType::error, "The media player library is not available");
  }
  // 3. Mobile crash analytics: not on this platform.
  // 4.
  initVariant();
  // 5.
  co_await initDependencies();
  // 6. Push messaging: not on this platform.
  // 7. Crash reporter, then the user interface.
  CrashReporter::init(build::kCrashReportDsn);
  gApp = std::make_unique<MyApp>(*view);
  g_signal_connect(view->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gApp.reset(); }), nullptr);
}

}  // namespace
}  // namespace quilo

extern "C" __attribute__((visibility("default"))) int quilo_app_main(const plugin_api::AppHost* host) {
  if (!host || host->abiVersion != plugin_api::kAppHostAbiVersion || !host->view) return 1;
  quilo::setChannels(host->channels);
  quilo::setUnhandledErrorReporter([](const std::string& text) { quilo::Logger::error(quilo::LogType::error, text); });
  Gtk::Main::init_gtkmm_internals();  // GTK itself is up: the runner owns it
  quilo::spawn(quilo::startApp(Glib::wrap(host->view)));
  return 0;
}
