/*
 * The account use cases are coroutines that first take a shared_ptr to themselves, so the object
 * outlives its suspensions, and then await repository calls one after another. Registration needs
 * the device id before anything else and then follows one of two paths, depending on whether a
 * user is already known. Logout ends by running the clean-data use case, and both of them write
 * the shared LoginState flag.
 */
#include "usecase/account_use_cases.h"

#include "repository/device_repository.h"
#include "repository/storage_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"
#include "usecase/login_state.h"

namespace quilo {

Task<Result<Unit>> CleanDataUseCase::execute() {
  auto self = shared_from_this();
  auto clearing = storage_->clearCache();
  auto cleared = co_await clearing;
  devices_->clearCachedDevices();
  subjects_->clearCachedSubjects();
  users_->clearCachedUser();
  LoginState::instance().setLoggedIn(false);
  // The storage result is handed back only now, so a failure in it does not keep the cached values
  // or the flag from being reset.
  co_return cleared;
}

Task<Result<UserResponse>> RegisterUserUseCase::execute(RegisterUserInput input) {
  auto self = shared_from_this();
  auto idTask = devices_->getDeviceId();
  auto deviceId = co_await idTask;
  if (deviceId.isFailure()) co_return Result<UserResponse>::failure(deviceId.exception());

  auto knownTask = users_->getUser(false);
  auto known = co_await knownTask;
  // Any successful read takes the upgrade path, which returns here and skips the registration and
  // storing below.
  if (!known.isFailure()) {
    auto upgrading = users_->upgradeUserEmail(deviceId.value(), input.email, input.password, input.newsletter);
    co_return co_await upgrading;
  }
  auto registering = users_->registerUser(deviceId.value(), input.email, input.password, input.newsletter);
  auto registered = co_await registering;
  if (registered.isFailure()) co_return registered;
  users_->clearCachedUser();
  auto storing = storage_->putUser(registered.value());
  co_await storing;
  co_return registered;
}

Task<Result<Unit>> LogoutUseCase::execute() {
  auto self = shared_from_this();
  // A lambda coroutine reads its captures from the lambda object, so keeping it in a named local
  // lets `self` last through the await below.
  auto block = [self]() -> Task<void> {
    auto idTask = self->devices_->getDeviceId();
    auto deviceId = co_await idTask;
    deviceId.rethrowIfFailure();
    auto groupTask = self->users_->getGroupId();
    auto groupId = co_await groupTask;
    if (!groupId.isFailure()) {
      auto deleting = self->devices_->deleteDevice(deviceId.value(), groupId.value());
      co_await deleting;
      if (self->hooks_.disconnectFromGroup) self->hooks_.disconnectFromGroup();
      if (self->hooks_.signOutOfGoogle) {
        // Swallowed so that a failed Google sign-out cannot stop the local clean-up.
        try {
          auto signingOut = self->hooks_.signOutOfGoogle();
          co_await signingOut;
        } catch (...) {
        }
      }
      auto userTask = self->users_->getUser(false);
      auto user = co_await userTask;
      user.rethrowIfFailure();
    }
    auto cleaning = self->cleanData_->execute();
    co_await cleaning;
  };
  auto running = executeSafeAsync(block);
  co_await running;  // a failure only skips the remaining steps
  // Set again because a throw in the block may have skipped the clean-data step.
  LoginState::instance().setLoggedIn(false);
  co_return Result<Unit>::success();
}

}  // namespace quilo
