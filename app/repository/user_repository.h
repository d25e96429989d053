// The user's account: sign-in, registration, the user record and account settings.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "model/auth/user_response.h"

namespace quilo {

class HttpClient;
class KeyValueStore;
class StorageRepository;

// The account operations as the rest of the app sees them. Network and storage errors arrive
// inside the Result; hasFinishedOnboarding and clearCachedUser answer at once and need no await.
class UserRepository {
 public:
  virtual ~UserRepository() = default;
  virtual Task<Result<UserResponse>> login(std::string deviceId, std::string username, std::string password) = 0;
  virtual Task<Result<UserResponse>> registerUser(std::string deviceId, std::string username, std::string password,
                                                  bool newsletter) = 0;
  // For a user who already has an account without an e-mail address and wants to add one;
  // registerUser makes an account without that link.
  virtual Task<Result<UserResponse>> upgradeUserEmail(std::string deviceId, std::string username, std::string password,
                                                      bool newsletter) = 0;
  virtual Task<Result<UserResponse>> googleLogin(std::string deviceId, std::string identityToken) = 0;
  // The default accepts a cached or stored user. Pass true when the backend may hold newer data,
  // as after a settings change.
  virtual Task<Result<UserResponse>> getUser(bool forceRefresh = false) = 0;
  // Usable without being signed in, unlike the other account settings.
  virtual Task<Result<Unit>> resetPassword(std::string languageCode, std::string username) = 0;
  virtual Task<Result<Unit>> changePassword(std::string oldPassword, std::string newPassword) = 0;
  // Changes the backend only. To see the new consent in the user record, call getUser(true)
  // afterwards, as AccountScreenViewModel does.
  virtual Task<Result<Unit>> updateNewsletterContent(bool allowed) = 0;
  virtual Task<Result<Unit>> sendVerification(bool newsletter) = 0;
  virtual Task<Result<Unit>> deleteAccount() = 0;
  // Fails when no user is stored, so it needs a completed sign-in.
  virtual Task<Result<std::string>> getGroupId() = 0;
  // Replaces the stored user and drops the cached one, so the next getUser() reads the new record
  // from storage.
  virtual Task<Result<Unit>> updateUser(UserResponse user) = 0;
  virtual bool hasFinishedOnboarding() const = 0;
  virtual Task<Result<Unit>> setHasFinishedOnboarding() = 0;
  // Empties the copy in memory and leaves storage alone: a following getUser() can still find the
  // stored user.
  virtual void clearCachedUser() = 0;
};

// Must be created in a shared_ptr, because its asynchronous methods call shared_from_this to stay
// alive while they wait.
class UserRepositoryImpl : public UserRepository, public std::enable_shared_from_this<UserRepositoryImpl> {
 public:
  UserRepositoryImpl(std::shared_ptr<HttpClient> client, std::shared_ptr<StorageRepository> storage,
                     std::shared_ptr<KeyValueStore> store)
      : client_(std::move(client)), storage_(std::move(storage)), store_(std::move(store)) {}

  Task<Result<UserResponse>> login(std::string deviceId, std::string username, std::string password) override;
  // POST "users/register/free".
  Task<Result<UserResponse>> registerUser(std::string deviceId, std::string username, std::string password,
                                          bool newsletter) override;
  Task<Result<UserResponse>> upgradeUserEmail(std::string deviceId, std::string username, std::string password,
                                              bool newsletter) override;
  Task<Result<UserResponse>> googleLogin(std::string deviceId, std::string identityToken) override;
  // Default arguments follow the static type of the call, so this default has to match the one in
  // UserRepository.
  Task<Result<UserResponse>> getUser(bool forceRefresh = false) override;
  Task<Result<Unit>> resetPassword(std::string languageCode, std::string username) override;
  Task<Result<Unit>> changePassword(std::string oldPassword, std::string newPassword) override;
  Task<Result<Unit>> updateNewsletterContent(bool allowed) override;
  Task<Result<Unit>> sendVerification(bool newsletter) override;
  Task<Result<Unit>> deleteAccount() override;
  Task<Result<std::string>> getGroupId() override;
  Task<Result<Unit>> updateUser(UserResponse user) override;
  bool hasFinishedOnboarding() const override;
  Task<Result<Unit>> setHasFinishedOnboarding() override;
  void clearCachedUser() override { cachedUser_.reset(); }

 private:
  // Posts the body, which is already serialized JSON, and stores the user in the answer. The path
  // is relative to the common prefix.
  Task<Result<UserResponse>> signIn(std::string path, std::string body, bool bearer);
  // The method is given by its lower-case name, such as "put". The newsletter flag travels as a
  // query parameter, not in the body.
  Task<Result<Unit>> call(std::string method, std::string path, std::optional<std::string> body,
                          std::optional<bool> newsletterQuery);

  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<StorageRepository> storage_;
  // Source of the authorization headers and home of the onboarding flag; the user record itself
  // goes through storage_.
  std::shared_ptr<KeyValueStore> store_;
  // Empty until a getUser call succeeds, and again after updateUser or clearCachedUser.
  std::optional<UserResponse> cachedUser_;
};

}  // namespace quilo
