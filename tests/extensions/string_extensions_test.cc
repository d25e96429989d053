#include "extensions/string_extensions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "service/configuration.h"

using namespace quilo;

TEST(StringExtensions, RemoveAccentDropsOnlyCombiningMarks) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"Zoe", "Zoe"},
      {"Zoe\xCC\x88", "Zoe"},  // e + U+0308 combining diaeresis
      {"A\xCC\x80"
       "b\xCD\xAF"
       "c",
       "Abc"},  // U+0300 and U+036F, the ends of the block
      {"\xC3\xA9"
       "e\xCC\x81",
       "\xC3\xA9"
       "e"},  // precomposed é stays, e + U+0301 loses its mark
      {"a\xCB\xBF"
       "b\xCD\xB0",
       "a\xCB\xBF"
       "b\xCD\xB0"},                                             // U+02FF and U+0370, just outside
      {"\xE3\x81\x8B\xE3\x82\x99", "\xE3\x81\x8B\xE3\x82\x99"},  // か + U+3099 is not in the block
      {"\xCC", "\xCC"},                                          // a cut sequence at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(removeAccent(c.text), c.expected) << c.text;
}

TEST(StringExtensions, CustomAvatarUrlIsBuiltOnTheBaseAddress) {
  auto& config = configuration();
  const std::string saved = config.baseUrl;
  config.baseUrl = "https://api.example.test/";
  EXPECT_EQ(getCustomAvatarUrl("4f1c"), "https://api.example.test//quilo2-controller/v1/images/4f1c");
  config.baseUrl = saved;
}

namespace {
constexpr const char* kStamp = "2024-03-05T23:07:09.123+0000";

// The kind of space between the parts is the locale data's choice and changes between ICU
// versions (a plain space before "PM" became a narrow no-break one): compared as plain spaces.
std::optional<std::string> plainSpaces(std::optional<std::string> text) {
  if (!text) return text;
  for (const std::string_view space : {"\xE2\x80\xAF", "\xC2\xA0"}) {
    for (auto at = text->find(space); at != std::string::npos; at = text->find(space, at)) {
      text->replace(at, space.size(), " ");
    }
  }
  return text;
}
}  // namespace

TEST(StringExtensions, TimeAndDateFollowTheLocaleAndZone) {
  struct Case {
    const char* locale;
    const char* zone;
    const char* time;
    const char* date;
  } cases[] = {
      {"en", "UTC", "11:07:09 PM", "Tue, Mar 5, 2024"},
      {"de", "UTC", "23:07:09", "Di., 5. M\xC3\xA4rz 2024"},
      {"ja", "UTC", "23:07:09",
       "2024\xE5\xB9\xB4"
       "3\xE6\x9C\x88"
       "5\xE6\x97\xA5(\xE7\x81\xAB)"},
      // One hour east the stamp falls on the next day.
      {"de", "Europe/Berlin", "00:07:09", "Mi., 6. M\xC3\xA4rz 2024"},
      {"en", "America/New_York", "6:07:09 PM", "Tue, Mar 5, 2024"},
      // Desktop locale names work as they are.
      {"de_DE.UTF-8", "UTC", "23:07:09", "Di., 5. M\xC3\xA4rz 2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.zone);
    EXPECT_EQ(plainSpaces(formatTime(kStamp, c.locale, c.zone)), c.time);
    EXPECT_EQ(plainSpaces(formatDate(kStamp, c.locale, c.zone)), c.date);
  }
  // The stamp's own offset counts.
  EXPECT_EQ(formatTime("2024-03-05T23:07:09.123+0200", "de", "UTC"), "21:07:09");
}

TEST(StringExtensions, UnparseableTimeStampGivesNoText) {
  for (const char* stamp :
       {"", "yesterday", "2024-03-05", "2024-03-05 23:07:09.123+0000", "2024-03-05T23:07:09+0000",
        "2024-03-05T23:07:09.123", "2024-13-05T23:07:09.123+0000", "2024-03-05T23:07:09.123+0000 and more"}) {
    EXPECT_EQ(formatTime(stamp, "en", "UTC"), std::nullopt) << stamp;
    EXPECT_EQ(formatDate(stamp, "en", "UTC"), std::nullopt) << stamp;
  }
}
