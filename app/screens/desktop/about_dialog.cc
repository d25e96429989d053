/*
 * Keeps one About window for the process, built on first request and reused while the parent stays
 * the same. A static table of libraries feeds both the licence text and the credits, so a new
 * entry shows up in both. Closing merely hides the window, which is why visibility, not existence,
 * tells whether it is open.
 */
#include "screens/desktop/about_dialog.h"

#include <memory>
#include <string>
#include <vector>

#include "app_localizations.h"
#include "localization/localizations.h"
#include "quilo/build_config.h"
#include "screens/desktop/application_icon.h"

namespace quilo {

namespace {

constexpr const char* kProgramName = "Quilo Lite";
constexpr int kLogoSize = 128;

struct Library {
  const char* name;
  const char* licence;
};

// What the program links, each under its own licence.
constexpr Library kLibraries[] = {
    {"GTK 3 / gtkmm", "LGPL-2.1-or-later"},
    {"GLib / GIO", "LGPL-2.1-or-later"},
    {"GStreamer", "LGPL-2.1-or-later"},
    {"libnice", "LGPL-2.1 / MPL-1.1"},
    {"libsoup", "LGPL-2.0-or-later"},
    {"libmosquitto", "EPL-2.0 / EDL-1.0"},
    {"libmpv", "GPL-2.0-or-later"},
    {"librsvg", "LGPL-2.1-or-later"},
    {"rlottie", "MIT"},
    {"libqrencode", "LGPL-2.1-or-later"},
    {"libsecret", "LGPL-2.1-or-later"},
    {"SQLite", "public domain"},
    {"ICU", "Unicode-3.0"},
    {"nlohmann/json", "MIT"},
    {"OpenSSL", "Apache-2.0"},
    {"Noto fonts", "OFL-1.1"},
};

std::unique_ptr<Gtk::AboutDialog> gAbout;

// Puts a blank line under the heading, then one line per library, such as "SQLite — public
// domain".
std::string licenceText(const AppLocalizations& texts) {
  std::string text = std::string(texts.about_libraries()) + "\n";
  for (const auto& library : kLibraries) text += std::string("\n") + library.name + " — " + library.licence;
  return text;
}

// Run once per dialog: a second call would add another credits section and another response
// handler.
void fill(Gtk::AboutDialog& about, Gtk::Window& parent) {
  const auto& texts = currentLocalizations();
  about.set_program_name(kProgramName);
  about.set_version(build::kAppVersion);
  about.set_comments(std::string(texts.about_comments()));
  about.set_license_type(Gtk::LICENSE_CUSTOM);
  about.set_license(licenceText(texts));
  about.set_wrap_license(true);
  std::vector<Glib::ustring> names;
  for (const auto& library : kLibraries) names.emplace_back(library.name);
  about.add_credit_section(std::string(texts.about_libraries()), names);
  // Without a picture the logo falls back to a themed icon looked up by name.
  if (auto picture = applicationIcon(kLogoSize)) {
    about.set_logo(picture);
  } else {
    about.set_logo_icon_name(kApplicationIconName);
  }
  about.set_transient_for(parent);
  about.set_modal(true);
  // Hidden, not destroyed, on closing: the window is not taken apart inside its own signal.
  about.signal_response().connect([&about](int) { about.hide(); });
}

}  // namespace

void showAboutDialog(Gtk::Window& parent) {
  // A different parent gets a fresh dialog, and the assignment destroys the previous one.
  if (!gAbout || gAbout->get_transient_for() != &parent) {
    gAbout = std::make_unique<Gtk::AboutDialog>();
    fill(*gAbout, parent);
  }
  gAbout->present();
}

// The pointer stays owned here and lasts until the dialog is rebuilt for another parent.
Gtk::AboutDialog* openAboutDialog() { return gAbout && gAbout->get_visible() ? gAbout.get() : nullptr; }

}  // namespace quilo
