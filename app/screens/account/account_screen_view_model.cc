/*
 * Connects the account page to storage and backend: it publishes the stored user, sends consent
 * changes and deletes the account. Both backend operations raise the loading flag, report a
 * failure as a log entry and a pushed error, and lower the flag at the end. Each coroutine keeps
 * the view model alive while it waits.
 */
#include "screens/account/account_screen_view_model.h"

#include "base/service_registry.h"
#include "repository/storage_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "usecase/account_use_cases.h"
#include "usecase/error_handler.h"

namespace quilo {

std::shared_ptr<AccountScreenViewModel> AccountScreenViewModel::create(std::shared_ptr<StorageRepository> storage,
                                                                       std::shared_ptr<UserRepository> user,
                                                                       std::shared_ptr<CleanDataUseCase> cleanData) {
  // Each dependency is looked up separately, so a caller can replace one and leave the others to
  // the registry.
  if (!storage) storage = getIfRegistered<StorageRepository>();
  if (!user) user = getIfRegistered<UserRepository>();
  if (!cleanData) cleanData = getIfRegistered<CleanDataUseCase>();
  // Uses new because the constructor is private and std::make_shared could not reach it.
  return std::shared_ptr<AccountScreenViewModel>(
      new AccountScreenViewModel(std::move(storage), std::move(user), std::move(cleanData)));
}

void AccountScreenViewModel::fail(const std::string& what, std::exception_ptr error) {
  Logger::error(LogType::flow, what + errorText(error));
  pushError(error);
}

Task<void> AccountScreenViewModel::loadUser() {
  auto self = shared_from_this();
  auto reading = storage_->getUser();
  auto stored = co_await reading;
  // A failed read or an empty store publishes nothing and reports no error.
  if (stored.isSuccess() && stored.value()) user_.set(*stored.value());
}

Task<void> AccountScreenViewModel::updateNewsletter(bool allowed) {
  auto self = shared_from_this();
  setLoading(true);
  auto work = [self, allowed]() -> Task<UserResponse> {
    auto sending = self->userRepository_->updateNewsletterContent(allowed);
    (co_await sending).rethrowIfFailure();
    // The PUT returns no user, so the record is fetched anew; getUser(true) also stores and caches
    // it.
    auto fetching = self->userRepository_->getUser(true);
    auto fresh = co_await fetching;
    fresh.rethrowIfFailure();
    co_return fresh.value();
  };
  auto running = executeSafeAsync(work);
  auto result = co_await running;
  if (result.isFailure()) {
    fail("Update newsletter failed: ", result.exception());
    // The switch goes back to what is stored.
    if (auto current = user_.value()) user_.set(*current);
  } else {
    user_.set(result.value());
  }
  setLoading(false);
}

Task<void> AccountScreenViewModel::deleteAccount() {
  auto self = shared_from_this();
  setLoading(true);
  auto deleting = userRepository_->deleteAccount();
  auto result = co_await deleting;
  if (result.isFailure()) {
    fail("Delete account failed: ", result.exception());
  } else {
    // Local data is cleaned before the logout event, so it is done when the page moves to sign-in.
    // Without a registered use case this step is skipped.
    if (cleanData_) {
      auto cleaning = cleanData_->execute();
      co_await cleaning;
    }
    logoutEvent_.emit(Unit{});
  }
  setLoading(false);
}

void AccountScreenViewModel::dispose() {
  user_.close();
  logoutEvent_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
