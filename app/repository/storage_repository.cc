#include "repository/storage_repository.h"

#include "database/key_value_store.h"

namespace quilo {

Task<Result<std::optional<UserResponse>>> StorageRepositoryImpl::getUser() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<std::optional<UserResponse>> {
    auto text = self->store_->getString("user");
    if (!text) co_return std::nullopt;
    co_return UserResponse::fromJson(*text);
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<Unit>> StorageRepositoryImpl::putUser(UserResponse user) {
  auto self = shared_from_this();
  auto work = [self, user]() -> Task<void> {
    auto access = self->store_->setString("accessToken", user.token.accessToken);
    co_await access;
    auto refresh = self->store_->setString("refreshToken", user.token.refreshToken);
    co_await refresh;
    auto stored = self->store_->setString("user", user.toJson().dump());
    co_await stored;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<Unit>> StorageRepositoryImpl::clearCache() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<void> {
    auto fcmToken = self->store_->getString("fcmToken");
    auto clearing = self->store_->clear();
    co_await clearing;
    if (fcmToken) {
      auto keep = self->store_->setString("fcmToken", *fcmToken);
      co_await keep;
    }
    auto onboarding = self->store_->setBool("hasFinishedOnboarding", true);
    co_await onboarding;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

}  // namespace quilo
