/*
 * Fills text templates, strips accent marks, checks e-mail input and turns backend time stamps
 * into localized text. Both time stamp functions take the same path: a strict parse to a point in
 * time, then a formatter chosen by skeleton, locale and zone. The parser and the formatters are
 * kept per thread, so no ICU format object is shared between threads.
 */
#include "extensions/string_extensions.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

#include "extensions/rfc822_address.h"
#include "service/configuration.h"

namespace quilo {

namespace {
// Copies the stretches between hits and puts `with` in place of each hit. `what` must not be
// empty: an empty match would leave `pos` where it is and the loop would not end.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  std::size_t pos = 0;
  // The search resumes in the source text after the hit, so a placeholder inside the inserted text
  // stays as it is: an argument "%@" is not expanded again.
  for (auto hit = text.find(what); hit != std::string_view::npos; hit = text.find(what, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(with);
    pos = hit + what.size();
  }
  out.append(text.substr(pos));
  return out;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The backend's time stamps; the whole text must match.
std::optional<UDate> parseTimestamp(std::string_view text) {
  // Built once per thread, on first use. If ICU cannot build it, the pointer stays null and later
  // calls on that thread return no date.
  thread_local std::unique_ptr<icu::SimpleDateFormat> parser = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ss.SSSZ"),
                                                          icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::unique_ptr<icu::SimpleDateFormat>();
    // Strict parsing refuses out-of-range fields such as month 13 instead of rolling them into the
    // next year.
    format->setLenient(false);
    return format;
  }();
  if (!parser) return std::nullopt;
  const icu::UnicodeString input = unicode(text);
  icu::ParsePosition position(0);
  const UDate date = parser->parse(input, position);
  // ICU stops at the first character it cannot use, so a valid stamp followed by extra text parses
  // without an error; comparing the end position with the length rejects it.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return date;
}

// Formats by skeleton: the locale picks the order, separators and names. Formatters are kept
// per skeleton, locale and zone because building one costs far more than using it.
std::optional<std::string> formatTimestamp(std::string_view timestamp, const char* skeleton, std::string_view locale,
                                           std::string_view timeZone) {
  const auto date = parseTimestamp(timestamp);
  if (!date) return std::nullopt;
  thread_local std::map<std::string, std::unique_ptr<icu::DateFormat>> formatters;
  // An empty locale or zone stays empty in the key, so its formatter keeps the desktop default
  // that held when it was built, even if that default changes later.
  std::string key = std::string(skeleton) + '|' + std::string(locale) + '|' + std::string(timeZone);
  auto it = formatters.find(key);
  if (it == formatters.end()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(locale).c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), icuLocale, status));
    // A failed build is not stored, so the next call with the same key tries again.
    if (U_FAILURE(status) || !format) return std::nullopt;
    // The formatter takes ownership of the zone. ICU answers an unknown id with a zone that
    // behaves as GMT, not with null.
    if (!timeZone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(timeZone)));
    it = formatters.emplace(std::move(key), std::move(format)).first;
  }
  icu::UnicodeString text;
  it->second->format(*date, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}
}  // namespace

std::string removeAccent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+0300..U+036F is encoded as CC 80..CD AF.
    const auto c = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      // CC and CD occur in valid UTF-8 only as lead bytes, so a byte-wise match cannot start
      // inside another character. "e" followed by CC 81 becomes a plain "e".
      if ((c == 0xCC && d >= 0x80 && d <= 0xBF) || (c == 0xCD && d >= 0x80 && d <= 0xAF)) {
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string formatStringWithOneArgument(std::string_view text, std::string_view argument) {
  return replaceAll(text, "%@", argument);
}

std::string formatStringWithOneNumberArgument(std::string_view text, long long number) {
  return replaceAll(text, "%d", std::to_string(number));
}

std::string getCustomAvatarUrl(std::string_view imageId) {
  return configuration().baseUrl + "/" + "quilo2-controller" + "/v1/images/" + std::string(imageId);
}

bool isEmailValid(std::string_view text) { return containsRfc822Address(text); }

std::optional<AuthError> emailValidationError(std::string_view text, bool allowEmpty) {
  if (text.empty()) return allowEmpty ? std::nullopt : std::optional(AuthError::emailEmpty);
  if (!isEmailValid(text)) return AuthError::emailInvalid;
  return std::nullopt;
}

std::optional<std::string> formatTime(std::string_view timestamp, std::string_view locale, std::string_view timeZone) {
  // "j" lets the locale choose the hour cycle: 14:07:09 reads as 2:07:09 PM in US English and
  // 14:07:09 in German.
  return formatTimestamp(timestamp, "jms", locale, timeZone);
}

std::optional<std::string> formatDate(std::string_view timestamp, std::string_view locale, std::string_view timeZone) {
  return formatTimestamp(timestamp, "yMMMEd", locale, timeZone);
}

}  // namespace quilo
