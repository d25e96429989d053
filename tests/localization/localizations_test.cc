/*
 * Checks the generated language tables against the English one, and the lookup that picks a table
 * for a locale name. The first test walks the tables by key, the later ones fetch single tables
 * through lookupAppLocalizations. countOf turns the rules about placeholders, isolates and
 * punctuation into numbers to compare.
 */
#include "localization/localizations.h"

#include <gtest/gtest.h>

#include "extensions/string_extensions.h"

using namespace quilo;

namespace {
// Matches do not overlap, as each search resumes behind the previous match. `what` must not be
// empty: it would match at the same position forever.
int countOf(std::string_view text, std::string_view what) {
  int n = 0;
  for (auto pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}
}  // namespace

TEST(Localizations, EveryLanguageHasEveryKeyWithTheEnglishPlaceholders) {
  const auto& tables = generatedLocalizations();
  // Both lists share one index below, so a difference in length has to end the test here.
  ASSERT_EQ(tables.size(), supportedLanguages().size());
  EXPECT_EQ(AppLocalizations::kKeyCount, 369u);
  const auto& en = lookupAppLocalizations("en");
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const auto& table = *tables[i];
    EXPECT_EQ(table.localeName(), supportedLanguages()[i]);
    for (auto key : AppLocalizations::keys()) {
      auto text = table.byKey(key);
      EXPECT_FALSE(text.empty()) << table.localeName() << " " << key;
      for (std::string_view ph : {"%@", "%d"}) {
        // Only the number of each placeholder must agree, so a translation may move it within the
        // sentence.
        EXPECT_EQ(countOf(text, ph), countOf(en.byKey(key), ph)) << table.localeName() << " " << key;
      }
    }
  }
}

TEST(Localizations, RightToLeftLanguages) {
  for (const char* locale : {"ar", "ar_EG.UTF-8", "he_IL", "iw_IL"}) EXPECT_TRUE(isRightToLeft(locale)) << locale;
  for (const char* locale : {"en", "C", "de_DE.UTF-8", "hi_IN", ""}) EXPECT_FALSE(isRightToLeft(locale)) << locale;
}

// Territory and encoding are dropped ("pt_BR.UTF-8" gives "pt"), older or variant codes are mapped
// ("iw" to "he", "nb" and "nn" to "no"), and an unsupported language such as "el" falls back to
// English.
TEST(Localizations, LocaleChoice) {
  struct Case {
    const char* locale;
    const char* language;
  } cases[] = {
      {"de_DE.UTF-8", "de"},
      {"fr_CA", "fr"},
      {"pt_BR.UTF-8", "pt"},
      {"en_GB", "en"},
      {"el_GR.UTF-8", "en"},
      {"nb_NO.UTF-8", "no"},
      {"nn_NO", "no"},
      {"iw", "he"},
      {"iw_IL", "he"},
      {"C", "en"},
      {"", "en"},
      {"zh_CN.GB2312", "zh"},
      {"sr@latin", "en"},
      {"no_NO", "no"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookupAppLocalizations(c.locale).localeName(), c.language) << c.locale;
  }
  EXPECT_TRUE(isSupported("he_IL"));
  EXPECT_FALSE(isSupported("el"));
  EXPECT_EQ(languageCodeOf("in_ID"), "id");
}

TEST(Localizations, EnglishTextsAndPlaceholderFilling) {
  const auto& en = lookupAppLocalizations("en");
  EXPECT_EQ(formatStringWithOneNumberArgument(en.incorrect_entry_too_short(), 8), "Too short, the minimum length is 8");
  EXPECT_EQ(formatStringWithOneArgument(en.pairing_message(), "Kitchen"), "Do you want to pair with device Kitchen?");
  EXPECT_EQ(en.how_to_install(), "How to install Quilo Baby Monitor?");
  // An unknown key gives an empty text, not an error.
  EXPECT_EQ(en.byKey("no_such_key"), "");
  EXPECT_EQ(formatStringWithOneArgument("%@ and %@", "x"), "x and x");
}

// A name in another script inside a right-to-left sentence keeps its own order only when isolated.
TEST(Localizations, NamesInRightToLeftTextsAreIsolated) {
  for (const char* code : {"ar", "he"}) {
    const auto& table = lookupAppLocalizations(code);
    for (auto text : {table.force_slave_unit(), table.history_sleeping_title(), table.paired_device_message(),
                      table.pairing_message(), table.device_rename(), table.device_remove()}) {
      // U+2068 opens an isolate and U+2069 closes it; both must touch the placeholder.
      EXPECT_EQ(countOf(text, "\u2068%@\u2069"), 1) << code << ": " << text;
    }
  }
}

TEST(Localizations, FrenchPunctuationFollowsANarrowNoBreakSpace) {
  const auto& fr = lookupAppLocalizations("fr");
  for (auto key : AppLocalizations::keys()) {
    const auto text = fr.byKey(key);
    for (std::string_view mark : {" ?", " !", " :", " ;", "\u00a0?", "\u00a0!", "\u00a0:", "\u00a0;"}) {
      EXPECT_EQ(countOf(text, mark), 0) << key << ": " << text;
    }
  }
}
