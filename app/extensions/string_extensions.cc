#include "extensions/string_extensions.h"

namespace quilo {

namespace {
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  std::size_t pos = 0;
  for (auto hit = text.find(what); hit != std::string_view::npos; hit = text.find(what, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(with);
    pos = hit + what.size();
  }
  out.append(text.substr(pos));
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

}  // namespace quilo
