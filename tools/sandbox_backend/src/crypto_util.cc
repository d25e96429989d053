/*
 * Wraps GLib's digests and Base64 and the kernel's random source into functions that take and
 * return byte strings. Tokens, salts, digits and random UUIDs all draw on randomBytes, and both
 * UUID makers end in formatUuid. Digests stay raw until toHex or base64UrlEncode turns them into
 * text. No state is kept between calls.
 */
#include "crypto_util.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace sandbox {
namespace {

std::string toHex(const unsigned char* data, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string result;
  result.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    result.push_back(kDigits[data[i] >> 4]);
    result.push_back(kDigits[data[i] & 0xf]);
  }
  return result;
}

// Needs at least 16 bytes. The masks write version 4 into byte 6 and the variant bits 10 into byte
// 8: 0xab becomes 0x4b in the first, 0xff becomes 0xbf in the second.
std::string formatUuid(std::string bytes) {
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  std::string hex = toHex(reinterpret_cast<const unsigned char*>(bytes.data()), 16);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

std::string rawSha256(std::string_view data) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  // GLib reads the buffer size from this variable and writes the digest length back, so it must be
  // set before the call.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

// Loops because getrandom may deliver fewer bytes than asked. An interrupting signal just repeats
// the call, and any other error throws, so a caller never gets a partly filled string.
std::string randomBytes(std::size_t count) {
  std::string result(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t n = getrandom(result.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  return result;
}

std::string randomToken() { return base64UrlEncode(randomBytes(32)); }

std::string newUuid() { return formatUuid(randomBytes(16)); }

// Keeps the first 16 of the 32 digest bytes. The result carries version 4 like a random UUID,
// though the same name gives the same text.
std::string stableUuid(std::string_view name) { return formatUuid(rawSha256(name).substr(0, 16)); }

// Leading zeros are kept, so the result has exactly count characters. The bytes 0x01 0x2c make 300
// and give the digit 0.
std::string randomDigits(int count) {
  std::string result;
  std::string pool = randomBytes(static_cast<std::size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    // Two bytes per digit keeps the modulo bias negligible.
    unsigned value = (static_cast<unsigned char>(pool[2 * i]) << 8) | static_cast<unsigned char>(pool[2 * i + 1]);
    result.push_back(static_cast<char>('0' + value % 10));
  }
  return result;
}

std::string sha256Hex(std::string_view data) {
  std::string raw = rawSha256(data);
  return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string sha256Raw(std::string_view data) { return rawSha256(data); }

std::string hmacSha256(std::string_view key, std::string_view data) {
  GHmac* hmac = g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size());
  g_hmac_update(hmac, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_hmac_get_digest(hmac, digest, &length);
  g_hmac_unref(hmac);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string newSalt() {
  std::string raw = randomBytes(16);
  return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string hashPassword(std::string_view salt, std::string_view password) {
  std::string input(salt);
  input.append(password);
  return sha256Hex(input);
}

// Differing lengths return at once. For equal lengths the differences are gathered over the whole
// text, so the time does not tell where the first mismatch is.
bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// The checks come first because GLib's decoder skips characters it does not know instead of
// failing. "TQ==" gives "M", while "T=Q=" is refused for its early padding.
std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alphabet = g_ascii_isalnum(c) || c == '+' || c == '/';
    if (c == '=') {
      ++padding;
      if (i < text.size() - 2) return std::nullopt;
    } else if (!alphabet || padding > 0) {
      return std::nullopt;
    }
  }
  if (padding > 2) return std::nullopt;
  if (text.empty()) return std::string();
  // A string_view need not end in a null character, which the C function relies on.
  std::string copy(text);
  gsize length = 0;
  guchar* decoded = g_base64_decode(copy.c_str(), &length);
  std::string result(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  return result;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  std::string standard;
  for (char c : text) {
    if (c == '-') {
      standard.push_back('+');
    } else if (c == '_') {
      standard.push_back('/');
    } else if (c == '+' || c == '/' || c == '=') {
      return std::nullopt;
    } else {
      standard.push_back(c);
    }
  }
  // A single left-over character holds 6 bits, too few for a byte. Two or three are padded: "TQ"
  // becomes "TQ==".
  if (standard.size() % 4 == 1) return std::nullopt;
  while (standard.size() % 4 != 0) standard.push_back('=');
  return base64Decode(standard);
}

// The bytes 0xfb 0xff are "+/8=" in standard Base64 and come out as "-_8".
std::string base64UrlEncode(std::string_view data) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  std::string result;
  for (const gchar* p = encoded; *p; ++p) {
    if (*p == '+') {
      result.push_back('-');
    } else if (*p == '/') {
      result.push_back('_');
    } else if (*p != '=') {
      result.push_back(*p);
    }
  }
  g_free(encoded);
  return result;
}

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// tm counts years from 1900 and months from 0, hence the additions. 1714558830123 gives
// 2024-05-01T10:20:30.123+0000.
std::string formatTimestamp(int64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+0000", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(ms % 1000));
  return buffer;
}

}  // namespace sandbox
