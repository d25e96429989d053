// Recognises RFC 822 addresses (section 6: mailbox or group, with route addresses, quoted
// strings, domain literals, comments and folded white space between tokens).
#pragma once

#include <string_view>

namespace quilo {

// Whether some part of `text` is an RFC 822 address, the way an unanchored search would find
// one. Beyond plain RFC 822, text characters may be non-ASCII (UTF-8 bytes are taken as text,
// so "josé@exämple.de" counts) and the phrase in front of a route address or a group may be
// empty ("<@x.y:a@b.c>", ":;").
bool containsRfc822Address(std::string_view text);

}  // namespace quilo
