// The theme: px scaling of the CSS, and the CSS colours kept in step with AppColors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "style/app_colors.h"
#include "style/theme.h"

namespace quilo {
namespace {

// Runs scaleCssPixels over small snippets with known results, then over the real theme. To cover a
// new CSS construct, add a row to the table.
TEST(Theme, ScalesPixelSizesOnly) {
  // The expected text is compared character for character, so number formatting is part of the
  // rule: 24 times 0.75 must come out as 18px, without trailing zeros.
  struct Case {
    const char* css;
    double factor;
    const char* expected;
  };
  // The 1px rule is about the input and is not a lower limit on results: 1px at 0.5 stays 1px, yet
  // .5px at 0.5 becomes 0.25px and 2px becomes 1px. The sign is kept, fractions are not rounded to
  // whole pixels (14 times 0.9 gives 12.6), and a missing leading zero is written out.
  const Case cases[] = {
      {"min-width: 240px; min-height: 50px;", 0.5, "min-width: 120px; min-height: 25px;"},
      {"padding: 0 24px;", 0.75, "padding: 0 18px;"},
      {"border: 1px solid @primary;", 0.5, "border: 1px solid @primary;"},  // hairlines stay
      {"margin: -2px;", 0.5, "margin: -1px;"},
      {"box-shadow: inset 0 0 0 2px alpha(@primary, 0.6);", 0.5, "box-shadow: inset 0 0 0 1px alpha(@primary, 0.6);"},
      {"font-size: 14px;", 0.9, "font-size: 12.6px;"},
      {"padding: .5px;", 0.5, "padding: 0.25px;"},
      // Names, colours, other units and bare numbers are left alone.
      {".text-12 { font-size: 12px; }", 0.5, ".text-12 { font-size: 6px; }"},
      {"@define-color primary #21D5C7;", 0.5, "@define-color primary #21D5C7;"},
      {"rgba(24, 153, 143, 0.4)", 0.5, "rgba(24, 153, 143, 0.4)"},
      {"transition: all 200ms ease-in-out;", 0.5, "transition: all 200ms ease-in-out;"},
      {"font-weight: 600;", 0.5, "font-weight: 600;"},
      {"/* a 1024x750 window */", 0.5, "/* a 1024x750 window */"},
  };
  for (const Case& c : cases) EXPECT_EQ(scaleCssPixels(c.css, c.factor), c.expected) << c.css;
  const std::string css = themeCss();
  // A factor of 1 must return the whole stylesheet byte for byte, so scaling may not tidy up
  // numbers or spacing on the way.
  EXPECT_EQ(scaleCssPixels(css, 1.0), css);
  // Guards against the factor being ignored when the theme text is built.
  EXPECT_NE(themeCss(0.5), css);
}

// Every @define-color of the theme, as r, g, b, alpha.
std::map<std::string, AppColor> cssColours(const std::string& css) {
  std::map<std::string, AppColor> colours;
  // Exactly six hex digits are accepted. A definition in another notation, such as three digits or
  // a reference to another colour, is not collected, and the comparison below then reports its
  // name as lacking.
  const std::regex hex(R"(@define-color\s+(\w+)\s+#([0-9A-Fa-f]{6})\s*;)");
  const std::regex rgba(R"(@define-color\s+(\w+)\s+rgba\((\d+),\s*(\d+),\s*(\d+),\s*([0-9.]+)\)\s*;)");
  for (std::sregex_iterator it(css.begin(), css.end(), hex), end; it != end; ++it) {
    // For #21D5C7 the value is 0x21D5C7: shifting by 16 gives 0x21, shifting by 8 gives 0x21D5,
    // which the cast cuts to 0xD5, and the plain cast leaves 0xC7. Alpha is not given, so
    // AppColor's default applies.
    const unsigned v = std::stoul((*it)[2], nullptr, 16);
    colours[(*it)[1]] = AppColor{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  }
  // A second pass over the same text for the other notation. Its results go into the same map, so
  // an rgba definition replaces a hex one of the same name. The fourth number is a fraction and is
  // parsed as a double, unlike the channels.
  for (std::sregex_iterator it(css.begin(), css.end(), rgba), end; it != end; ++it)
    colours[(*it)[1]] = AppColor{std::uint8_t(std::stoi((*it)[2])), std::uint8_t(std::stoi((*it)[3])),
                                 std::uint8_t(std::stoi((*it)[4])), std::stod((*it)[5])};
  return colours;
}

TEST(Theme, CssColoursMatchAppColors) {
  // Keys are the names used in the CSS. A colour added to the theme needs a row here as well,
  // since the check runs in both directions.
  const std::map<std::string, AppColor> expected = {
      {"primary", AppColors::primary},
      {"secondary", AppColors::secondary},
      {"error", AppColors::error},
      {"surface", AppColors::surface},
      {"onPrimary", AppColors::onPrimary},
      {"onSecondary", AppColors::onSecondary},
      {"onError", AppColors::onError},
      {"onSurface", AppColors::onSurface},
      {"white", AppColors::white},
      {"black", AppColors::black},
      {"darkTeal", AppColors::darkTeal},
      {"lightTeal", AppColors::lightTeal},
      {"sky", AppColors::sky},
      {"mist", AppColors::mist},
      {"green", AppColors::green},
      {"textBody", AppColors::textBody},
      {"textHint", AppColors::textHint},
      {"filledButton", AppColors::filledButton},
      {"filledButtonText", AppColors::filledButtonText},
      {"switchThumb", AppColors::switchThumb},
      {"switchTrackOn", AppColors::switchTrackOn},
      {"switchTrackDisabled", AppColors::switchTrackDisabled},
      {"switchTrackOff", AppColors::switchTrackOff},
      {"popupMenu", AppColors::popupMenu},
      {"popupMenuText", AppColors::popupMenuText},
      {"loaderOverlay", AppColors::loaderOverlay},
      {"segmentedBackground", AppColors::segmentedBackground},
      {"dialogTranslucent", AppColors::dialogTranslucent},
      {"messageBar", AppColors::messageBar},
      {"soundLow", AppColors::soundLow},
      {"soundMedium", AppColors::soundMedium},
      {"soundHigh", AppColors::soundHigh},
      {"subjectActive", AppColors::subjectActive},
      {"subjectIdle", AppColors::subjectIdle},
      {"gridArea", AppColors::gridArea},
      {"talkingBox", AppColors::talkingBox},
      {"settingsOption", AppColors::settingsOption},
      {"settingsOptionDisabled", AppColors::settingsOptionDisabled},
      {"lightSliderInactive", AppColors::lightSliderInactive},
      {"noiseDot", AppColors::noiseDot},
      {"noiseDotAbove", AppColors::noiseDotAbove},
  };
  const std::map<std::string, AppColor> actual = cssColours(themeCss());
  for (const auto& [name, colour] : expected) {
    auto it = actual.find(name);
    // Has to stop the test, because the lines below dereference the iterator.
    ASSERT_NE(it, actual.end()) << "theme.css lacks @define-color " << name;
    EXPECT_EQ(it->second.red, colour.red) << name;
    EXPECT_EQ(it->second.green, colour.green) << name;
    EXPECT_EQ(it->second.blue, colour.blue) << name;
    // Alpha is a decimal fraction, so it gets a small tolerance where the channels must match
    // exactly: 0.6 against 0.6005 passes, 0.6 against 0.61 does not.
    EXPECT_NEAR(it->second.alpha, colour.alpha, 0.001) << name;
  }
  // The reverse direction: a colour defined only in the CSS is reported too.
  for (const auto& [name, colour] : actual) EXPECT_TRUE(expected.count(name)) << "not in AppColors: " << name;
}

}  // namespace
}  // namespace quilo
