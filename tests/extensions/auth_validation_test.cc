// The sign-in forms' validation rules, and the touched flag of live validation.
#include <gtest/gtest.h>

#include "extensions/auth_validation.h"
#include "extensions/string_extensions.h"
#include "screens/auth/validated_text.h"

namespace quilo {
namespace {

using E = std::optional<AuthError>;

// A password needs 8 to 50 units, both ends included. The repeated text reports a length error
// ahead of a mismatch, and a mismatch is reported on the repetition alone: eight letters against
// the same eight plus "b" leave the password without an error.
TEST(AuthValidation, PasswordAndRepetitionRules) {
  const std::string eight(8, 'a');
  const std::string fifty(50, 'a');
  // The emoji row tells the ways of counting apart: "😀" is one code point but two UTF-16 units, so
  // four make eight and pass. Seven "é" take 14 bytes in UTF-8, yet count as seven and are too
  // short.
  struct Case {
    std::string password;
    std::string repeated;
    bool allowEmpty;
    E passwordError;
    E repeatedError;
  } cases[] = {
      {"", "", true, std::nullopt, std::nullopt},
      {"", "", false, AuthError::passwordShort, AuthError::passwordShort},
      {std::string(7, 'a'), std::string(7, 'a'), false, AuthError::passwordShort, AuthError::passwordShort},
      {eight, eight, false, std::nullopt, std::nullopt},
      {fifty, fifty, false, std::nullopt, std::nullopt},
      {std::string(51, 'a'), std::string(51, 'a'), false, AuthError::passwordLong, AuthError::passwordLong},
      {eight, eight + "b", false, std::nullopt, AuthError::passwordNotMatch},
      // Characters counted in UTF-16 units: four emoji are eight units, seven "é" are seven.
      {"😀😀😀😀", "😀😀😀😀", false, std::nullopt, std::nullopt},
      {"ééééééé", "ééééééé", false, AuthError::passwordShort, AuthError::passwordShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " / " + c.repeated);
    EXPECT_EQ(passwordValidationError(c.password, c.allowEmpty), c.passwordError);
    EXPECT_EQ(repeatedPasswordValidationError(c.password, c.repeated, c.allowEmpty), c.repeatedError);
  }
}

TEST(AuthValidation, AFieldReportsEmptyOnlyOnceTouchedAndAlwaysOnSubmit) {
  ValidatedText email([](const std::string& text, bool allowEmpty) { return emailValidationError(text, allowEmpty); });
  std::vector<E> seen;
  auto subscription = email.error().listen([&](const E& e) { seen.push_back(e); });
  // This empty text comes before anything was typed, so it adds no error. "a" is invalid and marks
  // the field as touched, after which the same empty text is reported as emailEmpty, and "a@b"
  // clears the error.
  email.change("");
  email.change("a");
  email.change("");
  email.change("a@b");
  EXPECT_EQ(seen, (std::vector<E>{std::nullopt, AuthError::emailInvalid, AuthError::emailEmpty, std::nullopt}));

  ValidatedText untouched(
      [](const std::string& text, bool allowEmpty) { return emailValidationError(text, allowEmpty); });
  // Submitting passes over the touched flag: the field was never changed, yet the check fails and
  // the error is published for the form to show.
  EXPECT_FALSE(untouched.validateForSubmit());
  EXPECT_EQ(untouched.error().value(), std::optional<E>(AuthError::emailEmpty));
}

}  // namespace
}  // namespace quilo
