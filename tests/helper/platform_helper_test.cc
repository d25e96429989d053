/*
 * Checks how a desktop locale name is cut down to a two-letter language code, and that the process
 * shares one helper object. The later tests join the two: the helper's code must equal the free
 * function applied to its own locale name, and must follow LANGUAGE.
 */
#include "helper/platform_helper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace quilo;

TEST(PlatformHelper, LanguageCodeFromLocaleName) {
  struct Case {
    const char* locale;
    const char* code;
  } cases[] = {
      {"de_DE.UTF-8", "de"},
      {"pt_BR", "pt"},
      {"sr@latin", "sr"},
      {"iw_IL", "he"},
      {"de", "en"},  // two characters or fewer
      {"", "en"},
      {"C", "en"},
      {"C.UTF-8", "en"},
      {"POSIX", "en"},
      {"ast_ES.UTF-8", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(languageCodeFromLocaleName(c.locale), c.code) << c.locale;
}

TEST(PlatformHelper, OneDesktopInstance) {
  auto helper = PlatformHelper::instance();
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper, PlatformHelper::instance());
  EXPECT_NE(dynamic_cast<PlatformHelperOthers*>(helper.get()), nullptr);
  EXPECT_TRUE(helper->isNotificationsPermissionGranted());
  EXPECT_TRUE(PlatformHelper::isLinux());
  EXPECT_EQ(helper->languageCode(), languageCodeFromLocaleName(helper->localeName()));
}

TEST(PlatformHelper, LanguageCodeFollowsTheDesktopLocale) {
  const char* previous = std::getenv("LANGUAGE");
  // Copied before setenv, which may invalidate the pointer getenv gave. The optional keeps an
  // unset variable apart from an empty one, so the end restores exactly what was there.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("LANGUAGE", "fr_CA.UTF-8", 1);
  EXPECT_EQ(PlatformHelper::instance()->languageCode(), "fr");
  if (saved) {
    setenv("LANGUAGE", saved->c_str(), 1);
  } else {
    unsetenv("LANGUAGE");
  }
}
