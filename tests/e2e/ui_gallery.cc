// Shows one shared piece of the interface in a window, for looking at it under Xvfb:
//   ui_gallery error|delete|alert|logs|controls|splash [width height]
#include <gtkmm.h>

#include <cstring>

#include "base/service_registry.h"
#include "database/database_helper.h"
#include "dependencies.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "model/exceptions.h"
#include "repository/app_log_repository.h"
#include "screens/applogs/app_logs_screen.h"
#include "screens/splash/splash_screen.h"
#include "style/theme.h"
#include "widget/controls.h"

using namespace quilo;

// Builds one window whose root overlay holds a vertical box, then fills the box or opens a dialog
// according to the first argument. The work happens in the activate handler: theme and size come
// first, the dialog host is attached to the overlay next, and the chosen piece follows. Pages go
// into the box before the window is shown, while dialogs are started after it. The splash page
// arrives from a coroutine once the dependencies are set up. An unknown name leaves an empty
// window.
int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "error";
  // Width and height count only as a pair: with "logs 800" argc is 3, so both fall back to
  // 1280x720.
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
      // Registered ahead of the screen built on the next line, as this mode does not run
      // initDependencies.
      registerSingletonSafe<AppLogRepository>(
          std::make_shared<AppLogReposiotryImpl>(DatabaseHelper::instance(), nullptr));
      // release() gives up the unique ownership and Gtk::manage passes it to the box, so the
      // widget is destroyed once.
      content.pack_start(*Gtk::manage(makeAppLogsScreen().release()));
    }
    if (what == "controls") {
      auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
      page->get_style_context()->add_class("bg-mist");
      page->set_margin_start(40);
      page->set_margin_end(40);
      page->set_margin_top(24);
      auto* grid = Gtk::manage(new Gtk::Grid());
      grid->set_column_homogeneous(true);
      grid->set_column_spacing(16);
      grid->set_row_spacing(8);
      const char* items[][3] = {{"assets/images/ic_account.svg", "Account", "anna@example.com"},
                                {"assets/images/ic_app_version.svg", "App version", "1.0.0"},
                                {"assets/images/ic_password.svg", "Change password", ""},
                                {"assets/images/ic_change_password.svg", "Babies", ""}};
      for (int i = 0; i < 4; ++i) {
        std::optional<std::string> value;
        // An empty third column leaves the optional unset, so the last two rows are built without
        // a value rather than with an empty one.
        if (*items[i][2]) value = items[i][2];
        // Fills two columns row by row: i = 3 lands in column 1, row 1.
        grid->attach(*Gtk::manage(new SettingsMenuItem(items[i][0], items[i][1], value, true, [] {})), i % 2, i / 2);
      }
      page->pack_start(*grid, Gtk::PACK_SHRINK);
      page->pack_start(
          *Gtk::manage(new SegmentedButton({{"Basic", "basic"}, {"HD", "hd"}}, "hd", [](const std::string&) {})),
          Gtk::PACK_SHRINK);
      auto* field = Gtk::manage(new RichTextField("Password", "assets/images/ic_password.svg", true, [](bool) {}));
      field->setError(std::string("Too short, the minimum length is 8"));
      page->pack_start(*field, Gtk::PACK_SHRINK);
      auto* badge = Gtk::manage(new BadgeWithBeak("-42 dB", Gdk::RGBA("#21D5C7")));
      badge->set_halign(Gtk::ALIGN_START);
      page->pack_start(*badge, Gtk::PACK_SHRINK);
      content.pack_start(*page);
    }
    if (what == "splash") {
      // The box is a parameter and not a capture: the coroutine frame keeps its parameters, while
      // the lambda object is gone after this statement, before a suspended coroutine resumes.
      spawn([](Gtk::Box* box) -> Task<void> {
        auto starting = initDependencies();
        co_await starting;
        auto* splash = Gtk::manage(makeSplashScreen().release());
        box->pack_start(*splash);
        // The window's own show_all may have run before this widget was added, so it has to be
        // shown here.
        splash->show_all();
      }(&content));
    }
    window.show_all();
    if (what == "error") handleError(std::make_exception_ptr(NoInternetException()));
    if (what == "delete") {
      spawn(showDeleteDialog(
          "Delete Emma?", "Are you sure you want to delete this baby?", [] {}, [] {}));
    }
    if (what == "alert") {
      spawn(showAlert("Thank you!", "Your message was sent.", {DialogButton::make("OK")},
                      "assets/anim/anim_success.json"));
    }
  });
  // Passing a count of 1 hides the mode and size from GApplication, which would otherwise take
  // them for files to open and not activate.
  return app->run(1, argv);
}
