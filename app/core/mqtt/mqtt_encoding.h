// The byte form of broker payloads, as the peers expect it: a received byte is one character
// (its code, 0 to 255); a sent text is its UTF-16 code units, one byte each up to 0xFF and two
// bytes (low, then high) above.
#pragma once

#include <string>
#include <string_view>

namespace quilo {

// Received bytes as text (UTF-8 in memory): each byte becomes the character of that code.
std::string decodeMqttPayload(std::string_view bytes);

// The bytes to publish for a UTF-8 text. Malformed UTF-8 sequences are taken byte by byte.
std::string encodeMqttPayload(std::string_view text);

// The payload as the log may show it: ICE credentials and pairing codes masked ("***").
std::string maskedForLog(const std::string& payload);

}  // namespace quilo
