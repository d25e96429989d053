/*
 * Checks the JSON parsers' depth limit, their refusal of malformed text, and the kinds and key
 * order of parsed values. One table runs through the throwing parser and the two that return an
 * optional, so they must agree on what is refused.
 */
#include "base/json_parse.h"

#include <gtest/gtest.h>

#include <string>

using namespace quilo;

namespace {
std::string arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }
// objects(2) gives {"k":{"k":1}}: the number inside adds no level of its own.
std::string objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"k\":";
  text += "1";
  for (int i = 0; i < levels; ++i) text += "}";
  return text;
}
}  // namespace

TEST(JsonParse, RefusesDocumentsNestedDeeperThanTheLimit) {
  // Depth is what counts, not the number of brackets: the third case puts two siblings of
  // kMaxJsonDepth - 1 levels in one array and still just fits. In the sixth, the outer object adds
  // one level to kMaxJsonDepth arrays, which is one too many.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {arrays(kMaxJsonDepth), true},
      {objects(kMaxJsonDepth), true},
      {"[" + objects(kMaxJsonDepth - 1) + "," + arrays(kMaxJsonDepth - 1) + "]", true},
      {arrays(kMaxJsonDepth + 1), false},
      {objects(kMaxJsonDepth + 1), false},
      {"{\"a\":[1,2]," + std::string("\"b\":") + arrays(kMaxJsonDepth) + "}", false},
      {arrays(100000), false},
      {"not json", false},
      {"{\"a\":1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The text is cut to 80 characters because the largest case has 200000.
    EXPECT_EQ(tryParseJson(c.text).has_value(), c.accepted) << c.text.substr(0, 80);
    EXPECT_EQ(tryParseOrderedJson(c.text).has_value(), c.accepted) << c.text.substr(0, 80);
    if (!c.accepted) {
      EXPECT_THROW(parseJson(c.text), FormatException) << c.text.substr(0, 80);
    }
  }
  try {
    parseJson(arrays(100000));
    FAIL();
  } catch (const FormatException& e) {
    EXPECT_EQ(e.message(), "JSON nested deeper than 64 levels");
  }
}

TEST(JsonParse, KeepsValuesKindsAndOrder) {
  // A parser that sorted its keys would put "a" before "z".
  EXPECT_EQ(parseOrderedJson(R"({"z":1,"a":2.5,"m":"t"})").dump(), R"({"z":1,"a":2.5,"m":"t"})");
  const auto plain = parseJson(R"({"n":1,"r":1.0,"s":"x","b":true,"null":null})");
  EXPECT_TRUE(plain["n"].is_number_integer());
  EXPECT_TRUE(plain["r"].is_number_float());
  EXPECT_EQ(parseJson("\"text\""), "text");
}
