// The registration form: e-mail, password and its repetition validated live, the newsletter
// choice, the register action (which also upgrades an account made by pairing).
#pragma once

#include "screens/auth/social_login_view_model.h"
#include "screens/auth/validated_text.h"

namespace quilo {

class RegisterViewModel : public SocialLoginViewModel {
 public:
  static std::shared_ptr<RegisterViewModel> create(Dependencies dependencies = Dependencies::fromRegistry());

  ValidatedText& email() { return email_; }
  ValidatedText& password() { return password_; }
  ValidatedText& repeatedPassword() { return repeatedPassword_; }
  // The repetition is checked against the password as it is now.
  void changePassword(std::string text);
  const Observable<bool>& passwordObscured() const { return passwordObscured_; }
  void setPasswordObscured(bool obscured) { passwordObscured_.set(obscured); }
  const Observable<bool>& repeatedPasswordObscured() const { return repeatedPasswordObscured_; }
  void setRepeatedPasswordObscured(bool obscured) { repeatedPasswordObscured_.set(obscured); }
  const Observable<bool>& newsletter() const { return newsletter_; }
  void setNewsletter(bool value) { newsletter_.set(value); }

  Task<void> registerUser();
  void dispose() override;

 private:
  explicit RegisterViewModel(Dependencies dependencies);
  ValidatedText email_;
  ValidatedText password_;
  ValidatedText repeatedPassword_;
  Observable<bool> passwordObscured_{true};
  Observable<bool> repeatedPasswordObscured_{true};
  Observable<bool> newsletter_{false};
};

}  // namespace quilo
