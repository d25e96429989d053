// The login form: e-mail and password validated live, the newsletter box, the login action.
#pragma once

#include "screens/auth/social_login_view_model.h"
#include "screens/auth/validated_text.h"

namespace quilo {

class LoginViewModel : public SocialLoginViewModel {
 public:
  static std::shared_ptr<LoginViewModel> create(Dependencies dependencies = Dependencies::fromRegistry());

  ValidatedText& email() { return email_; }
  ValidatedText& password() { return password_; }
  const Observable<bool>& passwordObscured() const { return passwordObscured_; }
  void setPasswordObscured(bool obscured) { passwordObscured_.set(obscured); }
  // Kept on the form only: the login request carries no newsletter choice.
  const Observable<bool>& newsletter() const { return newsletter_; }
  void setNewsletter(bool value) { newsletter_.set(value); }

  Task<void> login();
  void dispose() override;

 private:
  explicit LoginViewModel(Dependencies dependencies);
  ValidatedText email_;
  ValidatedText password_;
  Observable<bool> passwordObscured_{true};
  Observable<bool> newsletter_{false};
};

}  // namespace quilo
