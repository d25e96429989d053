/*
 * Checks the hand-written address recogniser and the form error built on it. A table drives
 * isEmailValid() through the address grammar, with quoted strings, comments, domain literals,
 * groups and route addresses, each next to broken forms of it. A second test feeds it very long
 * inputs, where the cost of the recogniser matters as much as its answer. The last one covers
 * emailValidationError(), which turns the answer into an error for the form.
 */
#include <gtest/gtest.h>

#include <string>

#include "extensions/string_extensions.h"

using namespace quilo;

namespace {
// The last field goes into the failure message, so a failing row can be found without reading its
// escapes.
struct EmailCase {
  const char* text;
  bool valid;
  const char* what;
};

// A valid case marked "holds an address" also has a plain address inside; every other one can
// pass only through the construct it names.
const EmailCase kEmailCases[] = {
    {"a@b", true, "single letters"},
    {"john.doe@mail.example.com", true, "dotted local part and domain"},
    {"\"john doe\"@example.com", true, "quoted local part"},
    {"\"\\\\\"@c", true, "quoted pair in a quoted string"},
    {"\"a\r\n b\"@c", true, "folded white space in a quoted string"},
    {"a @ b", true, "white space around the @"},
    {"a(comment)@b", true, "comment before the @"},
    {"a@(comment)b", true, "comment after the @"},
    {"a(x(y)z)@b", true, "nested comment"},
    {"a(x\\)y)@b", true, "quoted pair in a comment"},
    {"a@[192.168.0.1]", true, "domain literal"},
    {"a@[x\\]y]", true, "quoted pair in a domain literal"},
    {"undisclosed-recipients:;", true, "empty group"},
    {"undisclosed: ,, ;", true, "empty group with empty list elements"},
    {":;", true, "unnamed empty group"},
    {"undisclosed: a@b.c;", true, "group (holds an address)"},
    {"<@x.y:a@b.c>", true, "route address (holds an address)"},
    {"Joe <@x.y,@z.w:a@b.c>", true, "route address with a phrase (holds an address)"},
    {"Write to a@b today", true, "text around an address"},
    {"foo.@bar and then x@y", true, "an address after a broken one"},
    {"(a@b)", true, "an address inside parentheses (holds an address)"},
    {"jos\xC3\xA9@ex\xC3\xA4mple.de", true, "non-ASCII letters"},

    {"", false, "empty"},
    {"@", false, "a lone @"},
    {"plain text", false, "no @"},
    {"a@", false, "nothing after the @"},
    {"@b", false, "nothing before the @"},
    {"\"a b\"@", false, "quoted local part without domain"},
    {"a.@b", false, "local part ending with a dot"},
    {"a@.b", false, "domain starting with a dot"},
    {"a@[1.2", false, "unterminated domain literal"},
    {"a@[1[2]", false, "[ inside a domain literal"},
    {"a@(b", false, "unterminated comment"},
    {"\"a\rb\"@c", false, "bare CR in a quoted string"},
    {"\"a\\\r\nb\"@c", false, "quoted line break"},
    {"a\n@b", false, "bare line feed before the @"},
    {"a\x01@b", false, "control character before the @"},
    {"x: a;", false, "group member that is not an address"},
    {"<>", false, "empty route address"},
};
}  // namespace

// The matcher looks for an address anywhere in the text and does not ask the whole text to be one,
// so "Write to a@b today" is valid. An invalid row must therefore hold no valid address at any
// starting point.
TEST(EmailMatcher, AddressTable) {
  for (const auto& c : kEmailCases) {
    EXPECT_EQ(isEmailValid(c.text), c.valid) << c.what << ": \"" << c.text << "\"";
  }
}

TEST(EmailMatcher, LongTextsStayLinearAndShallow) {
  // Long dotted chains entered from every start, deep comment nesting and runs of escapes: each
  // would take quadratic time or a deep stack in a naive recogniser.
  std::string chain;
  for (int i = 0; i < 100000; ++i) chain += "a.";
  // Wherever a match starts in the chain, the local part ends with a dot right before the @, so
  // each of the starts has to fail. One more "a" in the next check makes the whole chain a proper
  // local part.
  EXPECT_FALSE(isEmailValid(chain + "@b"));
  EXPECT_TRUE(isEmailValid(chain + "a@b"));

  std::string words;
  for (int i = 0; i < 100000; ++i) words += "w ";
  // The words can only be the name of a group, and without the closing semicolon there is none.
  // The next check adds it and gets an empty group with a name of 100000 words.
  EXPECT_FALSE(isEmailValid(words + ":"));
  EXPECT_TRUE(isEmailValid(words + ":;"));

  // The comment is 200000 levels deep, more than a recogniser with one call per level could be
  // sure to have stack for. One ")" too many then stands between the "a" and the @ and breaks the
  // address.
  const std::string deep = std::string(200000, '(') + std::string(200000, ')');
  EXPECT_TRUE(isEmailValid("a" + deep + "@b"));
  EXPECT_FALSE(isEmailValid("a" + deep + ")@b"));

  std::string escapes = "a@";
  // Each quote opens a string in which the backslash escapes the next quote, so no string ever
  // closes, whichever quote the reading starts from.
  for (int i = 0; i < 100000; ++i) escapes += "\"\\";
  EXPECT_FALSE(isEmailValid(escapes));
  // The same trap with comments is added behind the first one: each backslash escapes the next
  // parenthesis. The text now has 400002 characters.
  for (int i = 0; i < 100000; ++i) escapes += "(\\";
  EXPECT_FALSE(isEmailValid(escapes));
}

TEST(EmailMatcher, ValidationError) {
  EXPECT_EQ(emailValidationError("", true), std::nullopt);
  EXPECT_EQ(emailValidationError("", false), AuthError::emailEmpty);
  // Allowing empty text excuses only the empty text; anything typed is judged the same either way.
  EXPECT_EQ(emailValidationError("not an address", true), AuthError::emailInvalid);
  EXPECT_EQ(emailValidationError("not an address", false), AuthError::emailInvalid);
  EXPECT_EQ(emailValidationError("a@b", false), std::nullopt);
}
