// The e-mail verification dialog: asks the backend to mail a verification link.
#pragma once

#include <memory>

#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"

namespace quilo {

class UserRepository;

// Must be owned by a shared_ptr, since verifyEmail() calls shared_from_this(). The private
// constructor enforces this by sending callers through create().
class EmailVerificationViewModel : public BaseViewModel,
                                   public std::enable_shared_from_this<EmailVerificationViewModel> {
 public:
  static std::shared_ptr<EmailVerificationViewModel> create(std::shared_ptr<UserRepository> user = nullptr);

  const Observable<bool>& newsletter() const { return newsletter_; }
  // Setting goes through the observable, so the check box and the request read the same state.
  void setNewsletter(bool value) { newsletter_.set(value); }
  const EventChannel<Unit>& success() const { return success_; }

  Task<void> verifyEmail();
  void dispose() override;

 private:
  explicit EmailVerificationViewModel(std::shared_ptr<UserRepository> user) : user_(std::move(user)) {}
  std::shared_ptr<UserRepository> user_;
  // Starts false: without a tick from the user, the request carries no newsletter consent.
  Observable<bool> newsletter_{false};
  EventChannel<Unit> success_;
};

}  // namespace quilo
