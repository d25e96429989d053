#include "extensions/rfc822_address.h"

#include <cstdint>
#include <vector>

// A recursive-descent recogniser over the text's bytes. Every rule returns the position just
// after what it matched, or kNo. The search tries each position where an address can begin and
// stays linear in the text length:
// - the lexical runs (quoted strings, domain literals, nested comments, white space with
//   comments) are tabulated once, right to left;
// - the dotted chains and phrases remember their end for every element they pass, so a chain
//   entered again from a later start costs one look-up;
// - route addresses and group member lists remember their result by position.

namespace quilo {

namespace {

using Pos = std::uint32_t;
constexpr Pos kNo = UINT32_MAX;           // no match
constexpr Pos kUnknown = UINT32_MAX - 1;  // not computed yet

bool isSpecial(unsigned char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '.':
    case '[':
    case ']': return true;
    default: return false;
  }
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Bytes from 0x80 up are text: a UTF-8 character is accepted wherever an ASCII letter is.
bool isAtomChar(unsigned char c) { return c != ' ' && !isSpecial(c) && !isControl(c); }

class Recogniser {
 public:
  explicit Recogniser(std::string_view text) : s_(text), n_(static_cast<Pos>(text.size())) {}

  bool search() {
    tabulateLexicalRuns();
    for (Pos p = 0; p < n_; ++p) {
      const unsigned char c = byte(p);
      // Inside an atom every later start sees the same tokens as the atom's first byte.
      const bool start = c == '"' || c == '<' || c == ':' || (isAtomChar(c) && (p == 0 || !isAtomChar(byte(p - 1))));
      if (start && (mailbox(p) != kNo || group(p) != kNo)) return true;
    }
    return false;
  }

 private:
  // The byte at i, or -1 past the end (so it never equals a delimiter).
  int at(Pos i) const { return i < n_ ? static_cast<unsigned char>(s_[i]) : -1; }
  unsigned char byte(Pos i) const { return static_cast<unsigned char>(s_[i]); }

  // One unit of linear white space: SPACE, HTAB, or CRLF followed by one of them (a fold).
  Pos lwsp(Pos i) const {
    if (at(i) == ' ' || at(i) == '\t') return i + 1;
    if (at(i) == '\r' && at(i + 1) == '\n' && (at(i + 2) == ' ' || at(i + 2) == '\t')) return i + 3;
    return kNo;
  }

  // quoted-pair: a backslash and the next character; a line break cannot be quoted.
  Pos quotedPair(Pos i) const { return i + 1 < n_ && at(i + 1) != '\r' && at(i + 1) != '\n' ? i + 2 : kNo; }

  // For every i: the end of a quoted string, a domain literal or a comment whose opening
  // delimiter is just before i, and the end of the white space and comments starting at i.
  void tabulateLexicalRuns() {
    quoted_.assign(n_ + 1, kNo);
    literal_.assign(n_ + 1, kNo);
    comment_.assign(n_ + 1, kNo);
    cfws_.assign(n_ + 1, n_);
    for (Pos i = n_; i-- > 0;) {
      const int c = at(i);
      // CR stands only in a fold; qtext, dtext and ctext take every other character.
      const Pos next = c == '\\' ? quotedPair(i) : c == '\r' ? lwsp(i) : i + 1;
      const auto continueWith = [&](const std::vector<Pos>& run) { return next == kNo ? kNo : run[next]; };
      quoted_[i] = c == '"' ? i + 1 : continueWith(quoted_);
      literal_[i] = c == ']' ? i + 1 : c == '[' ? kNo : continueWith(literal_);
      if (c == ')') {
        comment_[i] = i + 1;
      } else if (c == '(') {
        const Pos inner = comment_[i + 1];
        comment_[i] = inner == kNo ? kNo : comment_[inner];
      } else {
        comment_[i] = continueWith(comment_);
      }
      if (const Pos w = lwsp(i); w != kNo) {
        cfws_[i] = cfws_[w];
      } else if (c == '(' && comment_[i + 1] != kNo) {
        cfws_[i] = cfws_[comment_[i + 1]];
      } else {
        cfws_[i] = i;
      }
    }
  }

  // Comments and white space may stand between any two tokens.
  Pos cfws(Pos i) const { return cfws_[i]; }

  Pos atom(Pos i) const {
    Pos j = i;
    while (j < n_ && isAtomChar(byte(j))) ++j;
    return j > i ? j : kNo;
  }

  // word = atom / quoted-string
  Pos word(Pos i) const {
    if (at(i) == '"') return quoted_[i + 1];
    return atom(i);
  }

  // sub-domain = atom / domain-literal (a domain reference is an atom)
  Pos subDomain(Pos i) const {
    if (at(i) == '[') return literal_[i + 1];
    return atom(i);
  }

  // element *(separator element), longest first. With `dotted` the separator is ".", otherwise
  // the elements only follow one another (a phrase). The end, or kNo without a first element.
  Pos chain(std::vector<Pos>& memo, Pos p, Pos (Recogniser::*element)(Pos) const, bool dotted) {
    if (memo.empty()) memo.assign(n_ + 1, kUnknown);
    visited_.clear();
    Pos i = p;
    Pos last = kNo;
    Pos end;
    for (;;) {
      if (memo[i] != kUnknown) {
        end = memo[i] == kNo ? last : memo[i];
        break;
      }
      const Pos e = (this->*element)(i);
      if (e == kNo) {
        memo[i] = kNo;
        end = last;
        break;
      }
      visited_.push_back(i);
      last = e;
      const Pos j = cfws(e);
      if (!dotted) {
        i = j;
      } else if (at(j) == '.') {
        i = cfws(j + 1);
      } else {
        end = e;
        break;
      }
    }
    for (Pos v : visited_) memo[v] = end;
    return end;
  }

  // local-part = word *("." word)
  Pos localPart(Pos p) { return chain(localPartEnd_, p, &Recogniser::word, true); }
  // domain = sub-domain *("." sub-domain)
  Pos domain(Pos p) { return chain(domainEnd_, p, &Recogniser::subDomain, true); }
  // The words of a phrase; p itself when there are none (a route address or a group may go
  // without one).
  Pos phrase(Pos p) {
    const Pos e = chain(phraseEnd_, p, &Recogniser::word, false);
    return e == kNo ? p : cfws(e);
  }

  // addrSpec = local-part "@" domain
  Pos addrSpec(Pos p) {
    const Pos local = localPart(p);
    if (local == kNo) return kNo;
    const Pos sign = cfws(local);
    if (at(sign) != '@') return kNo;
    return domain(cfws(sign + 1));
  }

  // route = 1#("@" domain) ":"  (a list: empty elements between commas are allowed)
  Pos route(Pos i) {
    bool any = false;
    for (;;) {
      i = cfws(i);
      if (at(i) == ',') {
        ++i;
        continue;
      }
      if (at(i) != '@') break;
      const Pos d = domain(cfws(i + 1));
      if (d == kNo) return kNo;
      any = true;
      i = cfws(d);
      if (at(i) != ',') break;
      ++i;
    }
    return any && at(i) == ':' ? i + 1 : kNo;
  }

  // route-addr = "<" [route] addrSpec ">"
  Pos routeAddr(Pos p) {
    if (routeAddrEnd_.empty()) routeAddrEnd_.assign(n_ + 1, kUnknown);
    Pos& memo = routeAddrEnd_[p];
    if (memo != kUnknown) return memo;
    memo = kNo;
    Pos i = cfws(p + 1);
    if (at(i) == '@' || at(i) == ',') {
      i = route(i);
      if (i == kNo) return memo;
      i = cfws(i);
    }
    const Pos address = addrSpec(i);
    if (address == kNo) return memo;
    const Pos close = cfws(address);
    if (at(close) == '>') memo = close + 1;
    return memo;
  }

  // mailbox = addrSpec / phrase route-addr
  Pos mailbox(Pos p) {
    if (const Pos address = addrSpec(p); address != kNo) return address;
    const Pos open = phrase(p);
    return at(open) == '<' ? routeAddr(open) : kNo;
  }

  // group = phrase ":" [#mailbox] ";"
  Pos group(Pos p) {
    const Pos colon = phrase(p);
    return at(colon) == ':' ? members(colon + 1) : kNo;
  }

  // #mailbox ";" after a group's colon.
  Pos members(Pos p) {
    if (membersEnd_.empty()) membersEnd_.assign(n_ + 1, kUnknown);
    Pos& memo = membersEnd_[p];
    if (memo != kUnknown) return memo;
    memo = kNo;
    Pos i = p;
    for (;;) {
      i = cfws(i);
      if (at(i) == ',') {
        ++i;
        continue;
      }
      if (at(i) == ';') return memo = i + 1;
      const Pos m = mailbox(i);
      if (m == kNo) return memo;
      i = cfws(m);
      if (at(i) == ';') return memo = i + 1;
      if (at(i) != ',') return memo;
      ++i;
    }
  }

  std::string_view s_;
  Pos n_;
  std::vector<Pos> quoted_, literal_, comment_, cfws_;
  std::vector<Pos> localPartEnd_, domainEnd_, phraseEnd_, routeAddrEnd_, membersEnd_;
  std::vector<Pos> visited_;
};

}  // namespace

bool containsRfc822Address(std::string_view text) {
  // Every address has an "@" (an addrSpec) or a ":" (a group).
  if (text.find_first_of("@:") == std::string_view::npos) return false;
  if (text.size() >= kUnknown) return false;
  return Recogniser(text).search();
}

}  // namespace quilo
