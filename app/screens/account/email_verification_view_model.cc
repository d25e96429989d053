/*
 * Sends the verification request with the newsletter choice and reports either an error or a
 * success event. A failure emits no success, so a listener that closes its dialog on success stays
 * open for another try.
 */
#include "screens/account/email_verification_view_model.h"

#include "base/service_registry.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "usecase/error_handler.h"

namespace quilo {

std::shared_ptr<EmailVerificationViewModel> EmailVerificationViewModel::create(std::shared_ptr<UserRepository> user) {
  if (!user) user = getIfRegistered<UserRepository>();
  return std::shared_ptr<EmailVerificationViewModel>(new EmailVerificationViewModel(std::move(user)));
}

Task<void> EmailVerificationViewModel::verifyEmail() {
  // Keeps the model alive until the request returns, even if the dialog has dropped its own
  // reference by then.
  auto self = shared_from_this();
  // The choice is read once, when the request is made, so a later toggle does not alter it. A flag
  // without a value counts as false.
  auto sending = user_->sendVerification(newsletter_.value().value_or(false));
  auto result = co_await sending;
  if (result.isFailure()) {
    Logger::error(LogType::flow, "Unable to verify email: " + errorText(result.exception()));
    pushError(result.exception());
  } else {
    success_.emit(Unit{});
  }
}

void EmailVerificationViewModel::dispose() {
  newsletter_.close();
  success_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
