/*
 * Four thin entry points share one depth-limited parser, instantiated per document type; the try
 * variants pass through a wrapper that turns its FormatException into an empty optional.
 */
#include "base/json_parse.h"

#include <string>

namespace quilo {
namespace {

// Not derived from std::exception, so the handlers in parseLimited cannot mix up depth and syntax
// failures.
struct TooDeep {};

template <typename Json>
Json parseLimited(std::string_view text) {
  // The depth given with a start event is the number of containers around the new one.
  typename Json::parser_callback_t limit = [](int depth, nlohmann::json::parse_event_t event, Json&) {
    // With the limit of 64, the 64th nested container arrives with depth 63 and passes; the 65th
    // arrives with depth 64 and stops the parse.
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
      throw TooDeep{};
    }
    // Returning false would silently drop the element from the document.
    return true;
  };
  try {
    return Json::parse(text, limit);
  } catch (const TooDeep&) {
    throw FormatException("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  } catch (const nlohmann::json::exception& e) {
    throw FormatException(std::string("not JSON: ") + e.what());
  }
}

template <typename Json>
std::optional<Json> tryParseLimited(std::string_view text) {
  try {
    return parseLimited<Json>(text);
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

}  // namespace

nlohmann::json parseJson(std::string_view text) { return parseLimited<nlohmann::json>(text); }
nlohmann::ordered_json parseOrderedJson(std::string_view text) { return parseLimited<nlohmann::ordered_json>(text); }
std::optional<nlohmann::json> tryParseJson(std::string_view text) { return tryParseLimited<nlohmann::json>(text); }
std::optional<nlohmann::ordered_json> tryParseOrderedJson(std::string_view text) {
  return tryParseLimited<nlohmann::ordered_json>(text);
}

}  // namespace quilo
