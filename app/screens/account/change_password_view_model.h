// The password change form: the current password, and the new one twice with live validation.
#pragma once

#include <memory>

#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "screens/auth/validated_text.h"

namespace quilo {

class UserRepository;

// Instances must be owned by a shared_ptr, because changePassword() calls shared_from_this(),
// which throws without such an owner. The private constructor leaves create() as the way to get
// one.
class ChangePasswordViewModel : public BaseViewModel, public std::enable_shared_from_this<ChangePasswordViewModel> {
 public:
  static std::shared_ptr<ChangePasswordViewModel> create(std::shared_ptr<UserRepository> user = nullptr);

  // The current password is kept as typed, with no validation here; whether it is right shows in
  // the result of the request.
  void changeCurrentPassword(std::string text) { currentPassword_ = std::move(text); }
  ValidatedText& newPassword() { return newPassword_; }
  ValidatedText& repeatedPassword() { return repeatedPassword_; }
  const Observable<bool>& currentObscured() const { return currentObscured_; }
  void setCurrentObscured(bool value) { currentObscured_.set(value); }
  const Observable<bool>& newObscured() const { return newObscured_; }
  void setNewObscured(bool value) { newObscured_.set(value); }
  const Observable<bool>& repeatedObscured() const { return repeatedObscured_; }
  void setRepeatedObscured(bool value) { repeatedObscured_.set(value); }
  // The event carries no data: it says that the change went through, and what follows is up to the
  // listener.
  const EventChannel<Unit>& success() const { return success_; }

  Task<void> changePassword();
  void dispose() override;

 private:
  explicit ChangePasswordViewModel(std::shared_ptr<UserRepository> user);
  std::shared_ptr<UserRepository> user_;
  std::string currentPassword_;
  ValidatedText newPassword_;
  // Declared after newPassword_, which its rule reads, so that field is built first and destroyed
  // last.
  ValidatedText repeatedPassword_;
  // The three flags start true, so the passwords are hidden until the user asks otherwise, and
  // each field is revealed independently of the others.
  Observable<bool> currentObscured_{true};
  Observable<bool> newObscured_{true};
  Observable<bool> repeatedObscured_{true};
  EventChannel<Unit> success_;
};

}  // namespace quilo
