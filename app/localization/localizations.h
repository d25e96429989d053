// Choice of the text table: by the desktop's preferred locale, or directly by language code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_localizations.h"

namespace quilo {

// Supported language codes in declaration order; the first is the fallback.
const std::vector<std::string>& supportedLanguages();

// The language code of a locale name ("pt_BR.UTF-8" gives "pt"), after the platform's
// replacement of withdrawn codes ("iw" gives "he"); not checked against the supported list.
std::string languageCodeOf(std::string_view locale);

// Whether the locale's language has a table ("nb" and "nn" read the Norwegian one).
bool isSupported(std::string_view locale);

// Whether the locale's language is written right to left (Arabic, Hebrew, ...).
bool isRightToLeft(std::string_view locale);

// The table for a locale or language code; English when the language has none.
const AppLocalizations& lookupAppLocalizations(std::string_view locale);

// The desktop's preferred locale as GLib reports it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG);
// "C" when none is set.
std::string preferredDesktopLocale();

// The table of the desktop's preferred language.
const AppLocalizations& currentLocalizations();

}  // namespace quilo
