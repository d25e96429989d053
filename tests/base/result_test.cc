/*
 * Checks executeSafeAsync, which turns an exception from a coroutine into a failed result, and
 * errorMessage, which turns an exception into text for the user. The async tests pass a lambda
 * returning a Task, and mostly a failure callback, and run them on the main loop through runTask.
 * Application exceptions come through unchanged, while others are wrapped in an Exception whose
 * text starts with "Some error: ".
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include "app_localizations.h"
#include "localization/localizations.h"
#include "model/exceptions.h"
#include "network/error_message.h"
#include "support/main_loop.h"

using namespace quilo;
using namespace std::chrono_literals;

namespace {
// An exception_ptr can be read only by rethrowing it. It must not be null, and what it holds must
// derive from std::exception, or it leaves this function.
std::string messageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  }
}
}  // namespace

TEST(ExecuteSafeAsync, SuccessHoldsTheValue) {
  bool failed = false;
  auto r = test::runTask(executeSafeAsync(
      []() -> Task<int> {
        co_await sleepFor(1ms);
        co_return 42;
      },
      [&](std::exception_ptr) { failed = true; }));
  ASSERT_FALSE(r.isFailure());
  EXPECT_EQ(r.value(), 42);
  EXPECT_FALSE(failed);
  // On success this must do nothing; a throw here would fail the test.
  r.rethrowIfFailure();
}

TEST(ExecuteSafeAsync, ApplicationExceptionPassesThroughAndCallsOnFailure) {
  std::exception_ptr seen;
  auto r = test::runTask(executeSafeAsync(
      []() -> Task<void> {
        // Suspends first, so the exception is raised when the loop resumes the coroutine and not
        // in the call that started it.
        co_await yieldToLoop();
        throw NotFoundException();
      },
      [&](std::exception_ptr e) { seen = e; }));
  ASSERT_TRUE(r.isFailure());
  // Equal pointers mean the same exception object, so the callback and the result share one and no
  // copy is made.
  EXPECT_EQ(seen, r.exception());
  EXPECT_THROW(r.rethrowIfFailure(), NotFoundException);
  // The same exception can also be caught as BaseException, so a caller may handle the whole
  // family at once.
  EXPECT_THROW(r.rethrowException(), BaseException);
}

TEST(ExecuteSafeAsync, ProgrammingErrorIsWrappedAsSomeError) {
  std::exception_ptr seen;
  auto r = test::runTask(executeSafeAsync(
      []() -> Task<int> {
        throw std::out_of_range("index 3 out of range");
        // Not reached, but it makes the lambda a coroutine. Without it the throw would leave a
        // plain function before any Task existed.
        co_return 0;
      },
      [&](std::exception_ptr e) { seen = e; }));
  ASSERT_TRUE(r.isFailure());
  // The callback receives the wrapped exception, not the original std::out_of_range.
  EXPECT_EQ(seen, r.exception());
  EXPECT_EQ(messageOf(r.exception()), "Some error: index 3 out of range");
  EXPECT_THROW(r.rethrowIfFailure(), Exception);

  // The failure callback is optional. A thrown int has no what(), so the check below covers only
  // the prefix: rfind from position 0 returns 0 when the text starts with it.
  auto thrownInt = test::runTask(executeSafeAsync([]() -> Task<int> {
    throw 7;
    co_return 0;
  }));
  EXPECT_EQ(messageOf(thrownInt.exception()).rfind("Some error: ", 0), 0u);
}

TEST(ErrorMessage, TableOfExceptionKinds) {
  const auto& en = lookupAppLocalizations("en");
  // With this body NotFoundException gives the pairing code text; without one it gets the general
  // text.
  ErrorResponse body{21, 404};
  // The body can outweigh the exception's type: ChangePasswordException has a text of its own, but
  // with {6, 400} it gets the login text. The first number decides: 12345 gives the unknown error
  // text and 111 an empty one, though both come with 500.
  struct Case {
    std::exception_ptr error;
    std::string expected;
  } cases[] = {
      {std::make_exception_ptr(ResetPasswordError()), "Unable to reset the password. User not found."},
      {std::make_exception_ptr(RegisterError()), "Registration has failed or user already exists."},
      {std::make_exception_ptr(LoginError()), "Login has failed. Please check your credentials and try again."},
      {std::make_exception_ptr(HelpdeskEmptyMessageException()), "Message cannot be empty."},
      {std::make_exception_ptr(HelpdeskInvalidEmailException()), "E-mail has a wrong format."},
      {std::make_exception_ptr(HelpdeskEmptyEmailException()), "E-mail cannot be empty."},
      {std::make_exception_ptr(SubjectHasNoPhotoException()), "Please pick photo."},
      {std::make_exception_ptr(SubjectHasNoNameException()), "Please enter name."},
      {std::make_exception_ptr(UnauthorizedException()),
       "Due to your inactivity, you have been automatically logged out to secure your account. Please log in again."},
      {std::make_exception_ptr(NoInternetException()),
       "Your device is not connected to the Internet. Please check the connection."},
      {std::make_exception_ptr(ChangePasswordException()),
       "Your account was recognized as an existing account in our system. However, the provided password and its "
       "calculated hash does not match with password hash registered to the recognized account."},
      {std::make_exception_ptr(NotFoundException(body)), "Pairing code not found."},
      {std::make_exception_ptr(ChangePasswordException(ErrorResponse{6, 400})),
       "Login has failed. Please check your credentials and try again."},
      {std::make_exception_ptr(NotFoundException()), "Ooops. Something unexpected happened."},
      {std::make_exception_ptr(ServerErrorException(ErrorResponse{12345, 500})), "An unknown error occurred."},
      {std::make_exception_ptr(ServerErrorException(ErrorResponse{111, 500})), ""},
      {std::make_exception_ptr(Exception("Some error: x")), "Ooops. Something unexpected happened."},
  };
  // The rows have no labels, so a failure prints the exception's own text to tell which one it
  // was.
  for (const auto& c : cases) EXPECT_EQ(errorMessage(c.error, en), c.expected) << messageOf(c.error);
}
