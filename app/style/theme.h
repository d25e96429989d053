// The application theme: one CSS file from the resource bundle, installed for the whole screen
// at application priority. Its px sizes are design sizes; the theme follows the window's scale
// factor (the `wh` rule: it shrinks with a small window, never grows).
#pragma once

#include <gdkmm/screen.h>
#include <glibmm/refptr.h>

#include <chrono>
#include <string>
#include <string_view>

namespace quilo {

// Resource path of the theme inside the bundle.
inline constexpr std::string_view kThemeResourcePath = "/com/quilo/quilo_lite/style/theme.css";

// How long theme and state changes animate (the CSS transitions use the same duration).
inline constexpr std::chrono::milliseconds kThemeTransition{200};

// Installs the theme on the screen (once per screen; later calls only re-apply the scale).
void applyTheme(const Glib::RefPtr<Gdk::Screen>& screen, double scale = 1.0);

// Lays every widget out right to left when the locale's language is written that way (GTK finds
// this only through its own translations, which a C or untranslated system lacks).
void applyTextDirection(std::string_view locale);

// Re-applies the theme with every px size multiplied by `scale` (clamped to 0.25..1). Changes
// smaller than a step are ignored, so a resize drag does not restyle on every pixel.
void setThemeScale(double scale);
double themeScale();

// The theme's CSS text with its px sizes multiplied by `scale`.
std::string themeCss(double scale = 1.0);

// Multiplies every "<number>px" of a CSS text by `factor`; a size of at least 1px stays at least
// 1px so that hairlines do not vanish.
std::string scaleCssPixels(std::string_view css, double factor);

}  // namespace quilo
