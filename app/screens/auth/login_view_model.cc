/*
 * Checks the two fields and hands the credentials to the sign-in sequence inherited from the base,
 * which handles the device id, loading state, errors and success event.
 */
#include "screens/auth/login_view_model.h"

#include "extensions/auth_validation.h"
#include "extensions/string_extensions.h"
#include "model/exceptions.h"
#include "repository/device_repository.h"
#include "repository/user_repository.h"

namespace quilo {

std::shared_ptr<LoginViewModel> LoginViewModel::create(Dependencies dependencies) {
  return std::shared_ptr<LoginViewModel>(new LoginViewModel(std::move(dependencies)));
}

LoginViewModel::LoginViewModel(Dependencies dependencies)
    : SocialLoginViewModel(std::move(dependencies)),
      email_([](const std::string& text, bool allowEmpty) { return emailValidationError(text, allowEmpty); }),
      password_([](const std::string& text, bool allowEmpty) { return passwordValidationError(text, allowEmpty); }) {}

Task<void> LoginViewModel::login() {
  // Both checks run before the test, so a form with two bad fields shows both errors at once
  // instead of stopping at the first.
  const bool emailValid = email_.validateForSubmit();
  const bool passwordValid = password_.validateForSubmit();
  if (!emailValid || !passwordValid) co_return;
  // The callback owns copies of the repository pointer and the texts, so edits made during the
  // request don't change what is sent.
  auto users = deps_.user;
  auto signingIn =
      signInWith("Login failed: ", [users, email = email_.text(), password = password_.text()](std::string deviceId) {
        return users->login(std::move(deviceId), email, password);
      });
  co_await signingIn;
}

void LoginViewModel::dispose() {
  email_.close();
  password_.close();
  passwordObscured_.close();
  newsletter_.close();
  SocialLoginViewModel::dispose();
}

}  // namespace quilo
