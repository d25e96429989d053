// Shows one shared piece of the interface in a window, for looking at it under Xvfb:
//   ui_gallery error|delete|alert|logs [width height]
#include <gtkmm.h>

#include <cstring>

#include "base/exceptions.h"
#include "base/service_registry.h"
#include "database/database_helper.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "repository/app_log_repository.h"
#include "screens/applogs/app_logs_screen.h"
#include "style/theme.h"

using namespace quilo;

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "error";
  const int width = argc > 3 ? std::atoi(argv[2]) : 1280;
  const int height = argc > 3 ? std::atoi(argv[3]) : 720;
  auto app = Gtk::Application::create("com.quilo.quilo_lite.gallery", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  Gtk::Overlay root;
  Gtk::Box content(Gtk::ORIENTATION_VERTICAL);
  app->signal_activate().connect([&] {
    app->add_window(window);
    window.set_title("Quilo Lite");
    window.set_default_size(width, height);
    applyTheme(window.get_screen());
    setWindowSize(width, height);
    setThemeScale(wh(1.0));
    window.get_style_context()->add_class("quilo");
    root.add(content);
    window.add(root);
    DialogHost::instance().attach(root);
    if (what == "logs") {
      registerSingletonSafe<AppLogRepository>(std::make_shared<AppLogReposiotryImpl>(DatabaseHelper::instance(), nullptr));
      content.pack_start(*Gtk::manage(makeAppLogsScreen().release()));
    }
    window.show_all();
    if (what == "error") handleError(std::make_exception_ptr(NoInternetException()));
    if (what == "delete") {
      spawn(showDeleteDialog("Delete Emma?", "Are you sure you want to delete this baby?", [] {}, [] {}));
    }
    if (what == "alert") {
      spawn(showAlert("Thank you!", "Your message was sent.", {DialogButton::make("OK")},
                      "assets/anim/anim_success.json"));
    }
  });
  return app->run(1, argv);
}
