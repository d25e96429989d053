/*
 * Derives the backend's language code from the desktop locale and hands out one shared platform
 * helper.
 */
#include "helper/platform_helper.h"

#include <algorithm>

#include "localization/localizations.h"

namespace quilo {

std::string languageCodeFromLocaleName(std::string_view localeName) {
  if (localeName.size() <= 2) return "en";
  const std::string code = languageCodeOf(localeName);
  // A three-letter replacement fails this test: "tl_PH" comes back from languageCodeOf as "fil",
  // so the result is "en".
  const bool twoLetters =
      code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return twoLetters ? code : "en";
}

std::shared_ptr<PlatformHelper> PlatformHelper::instance() {
  static const std::shared_ptr<PlatformHelper> helper = getHelper();
  return helper;
}

std::string PlatformHelperOthers::localeName() const { return preferredDesktopLocale(); }

std::shared_ptr<PlatformHelper> getHelper() { return std::make_shared<PlatformHelperOthers>(); }

}  // namespace quilo
