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

std::string formatStringWithOneArgument(std::string_view text, std::string_view argument) {
  return replaceAll(text, "%@", argument);
}

std::string formatStringWithOneNumberArgument(std::string_view text, long long number) {
  return replaceAll(text, "%d", std::to_string(number));
}

}  // namespace quilo
