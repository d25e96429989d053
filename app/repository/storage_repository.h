// Local storage of the signed-in user.
#pragma once

#include <memory>
#include <optional>

#include "base/result.h"
#include "model/auth/user_response.h"

namespace quilo {

class KeyValueStore;

class StorageRepository {
 public:
  virtual ~StorageRepository() = default;
  virtual Task<Result<std::optional<UserResponse>>> getUser() = 0;
  virtual Task<Result<Unit>> putUser(UserResponse user) = 0;
  virtual Task<Result<Unit>> clearCache() = 0;
};

class StorageRepositoryImpl : public StorageRepository, public std::enable_shared_from_this<StorageRepositoryImpl> {
 public:
  explicit StorageRepositoryImpl(std::shared_ptr<KeyValueStore> store) : store_(std::move(store)) {}
  Task<Result<std::optional<UserResponse>>> getUser() override;
  // Access token, refresh token, then the user's JSON, each awaited.
  Task<Result<Unit>> putUser(UserResponse user) override;
  // Removes every key but keeps "fcmToken"; marks the onboarding as finished.
  Task<Result<Unit>> clearCache() override;

 private:
  std::shared_ptr<KeyValueStore> store_;
};

}  // namespace quilo
