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
  const bool emailValid = email_.validateForSubmit();
  const bool passwordValid = password_.validateForSubmit();
  if (!emailValid || !passwordValid) co_return;
  auto self = std::static_pointer_cast<LoginViewModel>(shared_from_this());
  setLoading(true);
  auto work = [self]() -> Task<void> {
    auto idLoading = self->deps_.devices->getDeviceId();
    auto deviceId = co_await idLoading;
    deviceId.rethrowIfFailure();
    auto signingIn = self->deps_.user->login(deviceId.value(), self->email_.text(), self->password_.text());
    (co_await signingIn).rethrowIfFailure();
    auto updating = self->updateFcmToken();
    (co_await updating).rethrowIfFailure();
  };
  auto running = executeSafeAsync(work);
  auto result = co_await running;
  if (result.isFailure()) {
    fail<LoginError>("Login failed: ", result.exception());
  } else {
    emitAuthEvent();
  }
  setLoading(false);
}

void LoginViewModel::dispose() {
  email_.close();
  password_.close();
  passwordObscured_.close();
  newsletter_.close();
  SocialLoginViewModel::dispose();
}

}  // namespace quilo
