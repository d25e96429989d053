// Use cases of the account: registration, logout and forgetting the signed-in user.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "model/auth/user_response.h"

namespace quilo {

class DeviceRepository;
class StorageRepository;
class SubjectsRepository;
class UserRepository;

struct RegisterUserInput {
  std::string email;
  std::string password;
  bool newsletter = false;
};

// Forgets everything about the signed-in user.
class CleanDataUseCase : public std::enable_shared_from_this<CleanDataUseCase> {
 public:
  CleanDataUseCase(std::shared_ptr<StorageRepository> storage, std::shared_ptr<DeviceRepository> devices,
                   std::shared_ptr<SubjectsRepository> subjects, std::shared_ptr<UserRepository> users)
      : storage_(std::move(storage)),
        devices_(std::move(devices)),
        subjects_(std::move(subjects)),
        users_(std::move(users)) {}
  Task<Result<Unit>> execute();

 private:
  std::shared_ptr<StorageRepository> storage_;
  std::shared_ptr<DeviceRepository> devices_;
  std::shared_ptr<SubjectsRepository> subjects_;
  std::shared_ptr<UserRepository> users_;
};

class RegisterUserUseCase : public std::enable_shared_from_this<RegisterUserUseCase> {
 public:
  RegisterUserUseCase(std::shared_ptr<DeviceRepository> devices, std::shared_ptr<UserRepository> users,
                      std::shared_ptr<StorageRepository> storage)
      : devices_(std::move(devices)), users_(std::move(users)), storage_(std::move(storage)) {}
  // Upgrades a user made by pairing, or registers a new account.
  Task<Result<UserResponse>> execute(RegisterUserInput input);

 private:
  std::shared_ptr<DeviceRepository> devices_;
  std::shared_ptr<UserRepository> users_;
  std::shared_ptr<StorageRepository> storage_;
};

// Steps of logout that belong to other parts (discovery, Google sign-in).
struct LogoutHooks {
  std::function<void()> disconnectFromGroup;
  std::function<Task<void>()> signOutOfGoogle;
};

class LogoutUseCase : public std::enable_shared_from_this<LogoutUseCase> {
 public:
  LogoutUseCase(std::shared_ptr<DeviceRepository> devices, std::shared_ptr<UserRepository> users,
                std::shared_ptr<CleanDataUseCase> cleanData, LogoutHooks hooks = {})
      : devices_(std::move(devices)),
        users_(std::move(users)),
        cleanData_(std::move(cleanData)),
        hooks_(std::move(hooks)) {}
  // Always succeeds; the logged-in flag ends false.
  Task<Result<Unit>> execute();
  void setHooks(LogoutHooks hooks) { hooks_ = std::move(hooks); }

 private:
  std::shared_ptr<DeviceRepository> devices_;
  std::shared_ptr<UserRepository> users_;
  std::shared_ptr<CleanDataUseCase> cleanData_;
  LogoutHooks hooks_;
};

}  // namespace quilo
