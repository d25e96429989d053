/*
 * Loads the stylesheet from the resource bundle, rewrites its px sizes for the current scale and
 * feeds it to one CSS provider shared by the screens. applyTheme must come first, as it creates
 * the provider; setThemeScale does nothing before that. Both round the scale with normalise and
 * reload only when the rounded value differs from the one in the shared ThemeState.
 */
#include "style/theme.h"

#include "localization/localizations.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/gobject_ptr.h"
#include "style/assets.h"

namespace quilo {
namespace {

constexpr double kMinScale = 0.25;
constexpr double kScaleStep = 0.02;

struct ThemeState {
  Glib::RefPtr<Gtk::CssProvider> provider;
  std::vector<Glib::RefPtr<Gdk::Screen>> screens;
  double scale = 0;  // 0: not loaded yet
};

ThemeState& state() {
  static ThemeState s;
  return s;
}

// Values that are not finite become 1; the rest is clamped, then rounded to steps of 0.02: 0.873 /
// 0.02 = 43.65, which rounds to 44 and gives 0.88. Equal steps give the same double, so callers
// may compare with !=.
double normalise(double scale) {
  if (!std::isfinite(scale)) return 1.0;
  scale = std::clamp(scale, kMinScale, 1.0);
  return std::round(scale / kScaleStep) * kScaleStep;
}

bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

std::string formatPx(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

void load(double scale) {
  ThemeState& s = state();
  s.scale = scale;
  try {
    s.provider->load_from_data(themeCss(scale));
  } catch (const Glib::Error& e) {
    // Each parse error was reported through the signal; the rules that parsed still apply.
  }
}

}  // namespace

std::string scaleCssPixels(std::string_view css, double factor) {
  std::string out;
  out.reserve(css.size() + css.size() / 8);
  size_t i = 0;
  while (i < css.size()) {
    const char c = css[i];
    const bool startsNumber = std::isdigit(static_cast<unsigned char>(c)) ||
                              (c == '.' && i + 1 < css.size() && std::isdigit(static_cast<unsigned char>(css[i + 1])));
    // A number inside a name ("text-12", "#21D5C7") is not a size.
    const bool inName = i > 0 && (isIdentChar(css[i - 1]) || css[i - 1] == '#' || css[i - 1] == '.') &&
                        !(css[i - 1] == '-' && (i < 2 || !isIdentChar(css[i - 2])));
    // A minus belongs to a name only when a name character precedes it: the 4 in "margin: -4px" is
    // scaled, the 12 in "text-12" is copied digit by digit.
    if (!startsNumber || inName) {
      out += c;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < css.size() && (std::isdigit(static_cast<unsigned char>(css[end])) || css[end] == '.')) ++end;
    const bool px = css.substr(end, 2) == "px" && (end + 2 >= css.size() || !isIdentChar(css[end + 2]));
    if (!px) {
      // Copied whole, so "200ms" and "1.5em" keep their values.
      out.append(css.substr(i, end - i));
      i = end;
      continue;
    }
    double value = 0;
    const std::string number(css.substr(i, end - i));
    std::from_chars(number.data(), number.data() + number.size(), value);
    double scaled = value * factor;
    // At factor 0.25, 2 becomes 0.5 and is raised to 1, while a size of 0.5 was below 1 already
    // and shrinks to 0.125.
    if (value >= 1 && scaled < 1) scaled = 1;
    out += formatPx(scaled);
    out += "px";
    i = end + 2;
  }
  return out;
}

std::string themeCss(double scale) {
  GBytesPtr bytes(
      g_resources_lookup_data(std::string(kThemeResourcePath).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) {
    g_warning("theme: %s is missing from the resource bundle", std::string(kThemeResourcePath).c_str());
    return {};
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  std::string css(data, size);
  return scale == 1.0 ? css : scaleCssPixels(css, scale);
}

void applyTheme(const Glib::RefPtr<Gdk::Screen>& screen, double scale) {
  ThemeState& s = state();
  if (!s.provider) {
    s.provider = Gtk::CssProvider::create();
    s.provider->signal_parsing_error().connect(
        [](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
          g_warning("theme: line %u: %s", section ? section->get_start_line() + 1 : 0, error.what().c_str());
        });
  }
  // A null screen skips the installation, yet the scale below is still applied.
  if (screen && std::find(s.screens.begin(), s.screens.end(), screen) == s.screens.end()) {
    Gtk::StyleContext::add_provider_for_screen(screen, s.provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    s.screens.push_back(screen);
    // A dialog's message stays selectable for copying; given the focus, it would show all of
    // itself selected.
    g_object_set(gtk_settings_get_for_screen(screen->gobj()), "gtk-label-select-on-focus", FALSE, nullptr);
  }
  // The stored scale starts at 0, which normalise never returns, so the first call always loads.
  const double wanted = normalise(scale);
  if (s.scale != wanted) load(wanted);
}

void setThemeScale(double scale) {
  ThemeState& s = state();
  if (!s.provider) return;
  const double wanted = normalise(scale);
  if (s.scale != wanted) load(wanted);
}

double themeScale() {
  const double s = state().scale;
  return s == 0 ? 1.0 : s;
}

void applyTextDirection(std::string_view locale) {
  // Sets the default for widgets that have no direction of their own.
  Gtk::Widget::set_default_direction(isRightToLeft(locale) ? Gtk::TEXT_DIR_RTL : Gtk::TEXT_DIR_LTR);
}

}  // namespace quilo
