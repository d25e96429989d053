/*
 * Turns broker bytes into UTF-8 text and back, and masks text for the log. Decoding makes one
 * character of each byte, while encoding rebuilds code points with decodeUtf8 and writes them as
 * code units through putUnit. Only the two compiled log patterns outlive a call.
 */
#include "core/mqtt/mqtt_encoding.h"

#include <cstdint>
#include <regex>

namespace quilo {

std::string decodeMqttPayload(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // Codes 128 to 255 take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

namespace {
void putUnit(std::string& out, std::uint32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  if (unit > 0xFF) out.push_back(static_cast<char>((unit >> 8) & 0xFF));
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when malformed.
std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  // Stray continuation bytes, leads from 0xF8 up and sequences cut off by the end are refused
  // before text[i + k] is read.
  if (len == 0 || (b0 & 0xF8) == 0xF8 || i + len > text.size()) return 0;
  cp = b0 & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}
}  // namespace

std::string encodeMqttPayload(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    if (cp > 0xFFFF) {
      // A surrogate pair: U+1F600 leaves 0xF600, which gives the units 0xD83D and 0xDE00, sent as
      // 3D D8 00 DE.
      cp -= 0x10000;
      putUnit(out, 0xD800 + (cp >> 10));
      putUnit(out, 0xDC00 + (cp & 0x3FF));
    } else {
      putUnit(out, cp);
    }
    i += len;
  }
  return out;
}

// Link secrets and pairing codes stay out of the log: a reader of it could join the media link
// or pair a device of their own.
std::string maskedForLog(const std::string& text) {
  // Stops at a backslash too, since line ends inside a JSON string are escaped.
  static const std::regex kIceCredential(R"((a=ice-(?:pwd|ufrag):)[^\\\r\n"]+)");
  static const std::regex kCode(R"re(("code"\s*:\s*")[^"]*")re");
  // kCode consumes the closing quote, so its replacement writes it back.
  return std::regex_replace(std::regex_replace(text, kIceCredential, "$1***"), kCode, "$1***\"");
}

}  // namespace quilo
