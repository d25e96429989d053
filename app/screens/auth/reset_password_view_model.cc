/*
 * Validates the address, asks the user repository for a reset and reports the outcome as either a
 * success event or a pushed error.
 */
#include "screens/auth/reset_password_view_model.h"

#include "base/service_registry.h"
#include "extensions/string_extensions.h"
#include "helper/platform_helper.h"
#include "model/exceptions.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "usecase/error_handler.h"

namespace quilo {

std::shared_ptr<ResetPasswordViewModel> ResetPasswordViewModel::create(std::shared_ptr<UserRepository> user,
                                                                       std::string languageCode) {
  // Arguments win over defaults: a null repository is looked up in the registry, an empty language
  // code is replaced by the platform's.
  if (!user) user = getIfRegistered<UserRepository>();
  if (languageCode.empty()) languageCode = PlatformHelper::instance()->languageCode();
  return std::shared_ptr<ResetPasswordViewModel>(new ResetPasswordViewModel(std::move(user), std::move(languageCode)));
}

ResetPasswordViewModel::ResetPasswordViewModel(std::shared_ptr<UserRepository> user, std::string languageCode)
    : user_(std::move(user)),
      languageCode_(std::move(languageCode)),
      email_([](const std::string& text, bool allowEmpty) { return emailValidationError(text, allowEmpty); }) {}

Task<void> ResetPasswordViewModel::resetPasword() {
  if (!email_.validateForSubmit()) co_return;
  // Members are used again after the await, so this reference keeps the model alive if the screen
  // closes meanwhile.
  auto self = shared_from_this();
  setLoading(true);
  auto resetting = user_->resetPassword(languageCode_, email_.text());
  auto result = co_await resetting;
  if (result.isFailure()) {
    Logger::error(LogType::flow, "Reset password failed: " + errorText(result.exception()));
    // The log gets the original error text; the screen gets a lost connection or a
    // ResetPasswordError.
    pushError(noInternetOr<ResetPasswordError>(result.exception()));
  } else {
    success_.emit(Unit{});
  }
  setLoading(false);
}

void ResetPasswordViewModel::dispose() {
  email_.close();
  success_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
