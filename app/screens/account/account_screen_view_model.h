// The account page: the stored user, the marketing consent, deleting the account.
#pragma once

#include <memory>

#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "model/auth/user_response.h"

namespace quilo {

class CleanDataUseCase;
class StorageRepository;
class UserRepository;

// Must be owned by a shared_ptr, which create guarantees because the constructor is private.
class AccountScreenViewModel : public BaseViewModel, public std::enable_shared_from_this<AccountScreenViewModel> {
 public:
  static std::shared_ptr<AccountScreenViewModel> create(std::shared_ptr<StorageRepository> storage = nullptr,
                                                        std::shared_ptr<UserRepository> user = nullptr,
                                                        std::shared_ptr<CleanDataUseCase> cleanData = nullptr);

  // Returned as const, so the page can listen but only this class can publish.
  const Observable<UserResponse>& user() const { return user_; }
  // Fires after a successful deletion, not after a failed one.
  const EventChannel<Unit>& logoutEvent() const { return logoutEvent_; }

  // The user as stored; no backend call.
  Task<void> loadUser();
  // Publishes the backend's record on success and the previous one on failure, so the switch shows
  // the value in force either way.
  Task<void> updateNewsletter(bool allowed);
  Task<void> deleteAccount();
  // Closes both streams before the base class is disposed; the page calls it from its destructor.
  void dispose() override;

 private:
  AccountScreenViewModel(std::shared_ptr<StorageRepository> storage, std::shared_ptr<UserRepository> user,
                         std::shared_ptr<CleanDataUseCase> cleanData)
      : storage_(std::move(storage)), userRepository_(std::move(user)), cleanData_(std::move(cleanData)) {}
  void fail(const std::string& what, std::exception_ptr error);

  std::shared_ptr<StorageRepository> storage_;
  std::shared_ptr<UserRepository> userRepository_;
  // May be null; deleteAccount checks it before use.
  std::shared_ptr<CleanDataUseCase> cleanData_;
  Observable<UserResponse> user_;
  EventChannel<Unit> logoutEvent_;
};

}  // namespace quilo
