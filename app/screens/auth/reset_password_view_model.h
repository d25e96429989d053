// The password reset form: one e-mail field; the backend mails a new password.
#pragma once

#include <memory>

#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "screens/auth/validated_text.h"

namespace quilo {

class UserRepository;

// Must be owned by a shared_ptr, since resetPasword calls shared_from_this; the private
// constructor leaves create as the way to get one.
class ResetPasswordViewModel : public BaseViewModel, public std::enable_shared_from_this<ResetPasswordViewModel> {
 public:
  static std::shared_ptr<ResetPasswordViewModel> create(std::shared_ptr<UserRepository> user = nullptr,
                                                        std::string languageCode = {});

  ValidatedText& email() { return email_; }
  const EventChannel<Unit>& success() const { return success_; }

  Task<void> resetPasword();
  void dispose() override;

 private:
  ResetPasswordViewModel(std::shared_ptr<UserRepository> user, std::string languageCode);
  std::shared_ptr<UserRepository> user_;
  // Set once at construction and sent with each reset request, so a later language change needs a
  // new model.
  std::string languageCode_;
  ValidatedText email_;
  // Fires once per successful request and carries no data.
  EventChannel<Unit> success_;
};

}  // namespace quilo
