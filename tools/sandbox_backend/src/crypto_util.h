// Randomness, hashes, Base64 and time texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// Bytes from the kernel's cryptographic random source.
std::string randomBytes(std::size_t count);

// Opaque bearer or refresh token: 32 random bytes, URL-safe Base64 without padding.
std::string randomToken();

// Random version-4 UUID in lower-case hexadecimal.
std::string newUuid();

// UUID-shaped text derived from a name, stable across runs (for seeded ids).
std::string stableUuid(std::string_view name);

// Random decimal digits, e.g. a pairing code.
std::string randomDigits(int count);

std::string sha256Hex(std::string_view data);
// The raw 32-byte digest.
std::string sha256Raw(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

// Salted password hash; the salt is stored beside it.
std::string newSalt();
std::string hashPassword(std::string_view salt, std::string_view password);

bool constantTimeEquals(std::string_view a, std::string_view b);

// Strict decoders: any character outside the alphabet gives nothing.
std::optional<std::string> base64Decode(std::string_view text);
std::optional<std::string> base64UrlDecode(std::string_view text);
std::string base64UrlEncode(std::string_view data);

// Milliseconds since the Unix epoch.
int64_t nowMs();

// Time text as the backend writes it: 2024-05-01T10:20:30.123+0000 (UTC).
std::string formatTimestamp(int64_t ms);

}  // namespace sandbox
