// The start decision: load what the program needs, then say where the user starts.
#pragma once

#include <memory>
#include <string>

#include "base/base_view_model.h"
#include "base/task.h"

namespace quilo {

class DeviceRepository;
class ServerSettingsRepository;
class StorageRepository;
class UserRepository;

class SplashViewModel : public BaseViewModel, public std::enable_shared_from_this<SplashViewModel> {
 public:
  SplashViewModel(std::shared_ptr<ServerSettingsRepository> settings, std::shared_ptr<DeviceRepository> devices,
                  std::shared_ptr<StorageRepository> storage, std::shared_ptr<UserRepository> users)
      : settings_(std::move(settings)),
        devices_(std::move(devices)),
        storage_(std::move(storage)),
        users_(std::move(users)) {}

  // The path to go to: "/home", "/auth" or "/onboarding" (one-shot event).
  const EventChannel<std::string>& startDecision() const { return startDecision_; }

  // Settings, device id, stored user, onboarding flag; a failure is logged and pushed into the
  // error channel, and no decision is made.
  Task<void> loadSettings();

 private:
  std::shared_ptr<ServerSettingsRepository> settings_;
  std::shared_ptr<DeviceRepository> devices_;
  std::shared_ptr<StorageRepository> storage_;
  std::shared_ptr<UserRepository> users_;
  EventChannel<std::string> startDecision_;
};

}  // namespace quilo
