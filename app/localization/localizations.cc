/*
 * Turns a locale name into a text table. languageCodeOf cuts and normalises the name,
 * tableLanguageOf folds the Norwegian variants into one code, and the lookup searches the
 * generated tables for it. The current table is that same lookup applied to GLib's first preferred
 * locale.
 */
#include "localization/localizations.h"

#include <set>

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace quilo {

const std::vector<std::string>& supportedLanguages() {
  static const std::vector<std::string> codes = {"en", "ar", "cs", "da", "de", "es", "fi", "fr", "he",
                                                 "hi", "hu", "it", "ja", "ko", "ms", "nl", "no", "pl",
                                                 "pt", "ru", "sk", "sv", "th", "tr", "uk", "zh"};
  return codes;
}

std::string languageCodeOf(std::string_view locale) {
  // Without a separator the position is npos, and substr then takes the whole name.
  auto end = locale.find_first_of("_-.@");
  std::string code(locale.substr(0, end));
  // The unsigned char parameter matters: tolower is undefined for negative char values.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  // Withdrawn ISO 639 codes that the platform replaces.
  static const std::pair<const char*, const char*> kReplaced[] = {{"iw", "he"}, {"in", "id"}, {"ji", "yi"},
                                                                  {"jw", "jv"}, {"mo", "ro"}, {"tl", "fil"}};
  for (const auto& [from, to] : kReplaced) {
    if (code == from) return to;
  }
  return code;
}

namespace {
// The language whose table serves a locale: Norwegian Bokmål and Nynorsk read the Norwegian one.
std::string tableLanguageOf(std::string_view locale) {
  auto code = languageCodeOf(locale);
  if (code == "nb" || code == "nn") return "no";
  return code;
}
}  // namespace

bool isSupported(std::string_view locale) {
  const auto code = tableLanguageOf(locale);
  const auto& codes = supportedLanguages();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

const AppLocalizations& lookupAppLocalizations(std::string_view locale) {
  const auto code = tableLanguageOf(locale);
  const auto& tables = generatedLocalizations();
  // Searches the generated tables, while isSupported searches supportedLanguages(), so a new
  // language has to appear in both.
  for (const auto* table : tables) {
    if (table->localeName() == code) return *table;
  }
  return *tables.front();
}

std::string preferredDesktopLocale() {
  // GLib owns this list, ordered by preference; just the first entry is used.
  const gchar* const* names = g_get_language_names();
  return names && names[0] ? names[0] : "C";
}

const AppLocalizations& currentLocalizations() {
  // Chosen once, on the first call; a later locale change does not switch the table.
  static const AppLocalizations& table = lookupAppLocalizations(preferredDesktopLocale());
  return table;
}

bool isRightToLeft(std::string_view locale) {
  static const std::set<std::string> kRightToLeft = {"ar", "fa", "he", "ur", "yi"};
  return kRightToLeft.count(languageCodeOf(locale)) > 0;
}

}  // namespace quilo
