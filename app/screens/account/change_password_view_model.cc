/*
 * Checks the two new-password fields, sends the change to the user repository and reports the
 * outcome through channels that the form listens to. Typed text reaches the model through the
 * setter and the two validated fields, and changePassword() reads all three values when it runs. A
 * failure becomes a pushed error and a success an event without data, while the loading flag
 * brackets the request. Once dispose() has run, the channels are closed and the form is finished.
 */
#include "screens/account/change_password_view_model.h"

#include "base/service_registry.h"
#include "extensions/auth_validation.h"
#include "model/exceptions.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "usecase/error_handler.h"

namespace quilo {

// Without a repository argument, the one in the service registry is used. The constructor is
// private, so plain new is needed here instead of make_shared.
std::shared_ptr<ChangePasswordViewModel> ChangePasswordViewModel::create(std::shared_ptr<UserRepository> user) {
  if (!user) user = getIfRegistered<UserRepository>();
  return std::shared_ptr<ChangePasswordViewModel>(new ChangePasswordViewModel(std::move(user)));
}

ChangePasswordViewModel::ChangePasswordViewModel(std::shared_ptr<UserRepository> user)
    : user_(std::move(user)),
      newPassword_([](const std::string& text, bool allowEmpty) { return passwordValidationError(text, allowEmpty); }),
      repeatedPassword_([this](const std::string& text, bool allowEmpty) {
        return repeatedPasswordValidationError(newPassword_.text(), text, allowEmpty);
      }) {}

Task<void> ChangePasswordViewModel::changePassword() {
  // The first invalid field stops the change; only its error shows.
  if (!newPassword_.validateForSubmit() || !repeatedPassword_.validateForSubmit()) co_return;
  // Holds a reference across the suspension, so a form closed during the request cannot destroy
  // the model before the lines after co_await use it.
  auto self = shared_from_this();
  setLoading(true);
  auto changing = user_->changePassword(currentPassword_, newPassword_.text());
  auto result = co_await changing;
  if (result.isFailure()) {
    Logger::error(LogType::flow, "Change password failed: " + errorText(result.exception()));
    pushError(noInternetOr<ChangePasswordException>(result.exception()));
  } else {
    success_.emit(Unit{});
  }
  // Reached after success and failure alike, so neither outcome leaves the form marked as loading.
  setLoading(false);
}

void ChangePasswordViewModel::dispose() {
  newPassword_.close();
  repeatedPassword_.close();
  currentObscured_.close();
  newObscured_.close();
  repeatedObscured_.close();
  success_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
