// The application's named colours. theme.css defines the same values with @define-color (a unit
// test keeps the two in step); custom drawing uses these constants.
#pragma once

#include <cstdint>
#include <string>

#include <gdkmm/rgba.h>

namespace quilo {

struct AppColor {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  double alpha = 1.0;

  constexpr double r() const { return red / 255.0; }
  constexpr double g() const { return green / 255.0; }
  constexpr double b() const { return blue / 255.0; }
  constexpr AppColor withAlpha(double a) const { return {red, green, blue, a}; }
  constexpr bool operator==(const AppColor&) const = default;

  Gdk::RGBA rgba() const {
    Gdk::RGBA c;
    c.set_rgba(r(), g(), b(), alpha);
    return c;
  }
};

namespace AppColors {

// Colour scheme.
inline constexpr AppColor primary{0x21, 0xD5, 0xC7};
inline constexpr AppColor secondary{0x18, 0x99, 0x8F, 0.4};
inline constexpr AppColor error{0xFE, 0x4D, 0x5F};
inline constexpr AppColor surface{0x21, 0xD5, 0xC7};
inline constexpr AppColor onPrimary{0xFF, 0xFF, 0xFF};
inline constexpr AppColor onSecondary{0xFF, 0xFF, 0xFF};
inline constexpr AppColor onError{0xFF, 0xFF, 0xFF};
inline constexpr AppColor onSurface{0xFF, 0xFF, 0xFF};

inline constexpr AppColor white{0xFF, 0xFF, 0xFF};
inline constexpr AppColor black{0x00, 0x00, 0x00};
// The opaque tone of `secondary`: dark teal.
inline constexpr AppColor darkTeal{0x18, 0x99, 0x8F};
inline constexpr AppColor lightTeal{0x8A, 0xE5, 0xDE};
inline constexpr AppColor sky{0x9B, 0xF1, 0xFC};
inline constexpr AppColor mist{0xE9, 0xF1, 0xF5};
inline constexpr AppColor green{0x5C, 0xB1, 0x60};

// Text.
inline constexpr AppColor textBody{0x42, 0x44, 0x50};
inline constexpr AppColor textHint{0x7B, 0x7F, 0x94};

// Filled buttons: white text on the error colour.
inline constexpr AppColor filledButton = error;
inline constexpr AppColor filledButtonText = white;

// Switches.
inline constexpr AppColor switchThumb = white;
inline constexpr AppColor switchTrackOn = green;
inline constexpr AppColor switchTrackDisabled{0x1C, 0xB7, 0xAB};
inline constexpr AppColor switchTrackOff = darkTeal;

// Pop-up menus.
inline constexpr AppColor popupMenu = white;
inline constexpr AppColor popupMenuText = textBody;

// Layers and containers of the shared controls.
inline constexpr AppColor loaderOverlay{0xE6, 0xE2, 0xE2, 0.39};
inline constexpr AppColor segmentedBackground = mist;
inline constexpr AppColor dialogTranslucent{0xFF, 0xFF, 0xFF, 0.95};
inline constexpr AppColor messageBar{0x32, 0x32, 0x32};

// Sound levels, quiet to loud.
inline constexpr AppColor soundLow{0x02, 0xBA, 0x91};
inline constexpr AppColor soundMedium{0xEF, 0xCB, 0x85};
inline constexpr AppColor soundHigh{0xFF, 0x35, 0x4A};

// Monitoring: a baby awake, a baby asleep or unknown, the grid's area, the talking view.
inline constexpr AppColor subjectActive = error;
inline constexpr AppColor subjectIdle = primary;
inline constexpr AppColor gridArea{0x28, 0x83, 0x7C};
inline constexpr AppColor talkingBox = textBody;

// Monitoring settings: a setting row (enabled and not), the light slider's inactive track, the
// noise chart's dots below and above the threshold.
inline constexpr AppColor settingsOption = secondary;
inline constexpr AppColor settingsOptionDisabled{0x1F, 0xC9, 0xBB};
inline constexpr AppColor lightSliderInactive{0x7A, 0xE6, 0xDD};
inline constexpr AppColor noiseDot{0x5F, 0x5D, 0x70};
inline constexpr AppColor noiseDotAbove{0xE0, 0x55, 0x5A};

}  // namespace AppColors
}  // namespace quilo
