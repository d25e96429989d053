/*
 * Runs the registration: validate all three fields, create the account, send the push token, then
 * announce success. Unlike the login form it doesn't go through signInWith, where a failed push
 * token update would turn the whole sign-in into an error.
 */
#include "screens/auth/register_view_model.h"

#include "extensions/auth_validation.h"
#include "extensions/string_extensions.h"
#include "model/exceptions.h"
#include "usecase/account_use_cases.h"

namespace quilo {

std::shared_ptr<RegisterViewModel> RegisterViewModel::create(Dependencies dependencies) {
  return std::shared_ptr<RegisterViewModel>(new RegisterViewModel(std::move(dependencies)));
}

RegisterViewModel::RegisterViewModel(Dependencies dependencies)
    : SocialLoginViewModel(std::move(dependencies)),
      email_([](const std::string& text, bool allowEmpty) { return emailValidationError(text, allowEmpty); }),
      password_([](const std::string& text, bool allowEmpty) { return passwordValidationError(text, allowEmpty); }),
      repeatedPassword_([this](const std::string& text, bool allowEmpty) {
        // Reads password_ at the moment of each check, not a copy taken at construction, so a
        // repetition is compared with the latest password text.
        return repeatedPasswordValidationError(password_.text(), text, allowEmpty);
      }) {}

void RegisterViewModel::changePassword(std::string text) { password_.change(std::move(text)); }

Task<void> RegisterViewModel::registerUser() {
  const bool emailValid = email_.validateForSubmit();
  const bool passwordValid = password_.validateForSubmit();
  const bool repeatedValid = repeatedPassword_.validateForSubmit();
  if (!emailValid || !passwordValid || !repeatedValid) co_return;
  // Keeps the model alive over the awaits even if the screen drops it; the cast is needed because
  // shared_from_this yields the base type.
  auto self = std::static_pointer_cast<RegisterViewModel>(shared_from_this());
  setLoading(true);
  auto work = [self]() -> Task<void> {
    auto registering = self->deps_.registerUser->execute(
        RegisterUserInput{self->email_.text(), self->password_.text(), self->newsletter_.value().value_or(false)});
    (co_await registering).rethrowIfFailure();
  };
  auto running = executeSafeAsync(work);
  auto result = co_await running;
  if (result.isFailure()) {
    fail<RegisterError>("Register failed: ", result.exception());
  } else {
    // The account exists now: a push token that could not be sent does not undo that.
    auto updating = updateFcmToken();
    co_await updating;
    // Emitted while loading is still on; a failed registration skips both this and the token
    // update.
    emitAuthEvent();
  }
  setLoading(false);
}

void RegisterViewModel::dispose() {
  email_.close();
  password_.close();
  repeatedPassword_.close();
  passwordObscured_.close();
  repeatedPasswordObscured_.close();
  newsletter_.close();
  SocialLoginViewModel::dispose();
}

}  // namespace quilo
