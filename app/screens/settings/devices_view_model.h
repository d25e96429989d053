// The devices page: the group's devices with their state, rename and delete.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/task.h"
#include "usecase/state_use_cases.h"

namespace quilo {

class DeviceDiscoverer;
class DeviceRepository;
class NotificationsService;
class UserRepository;

class DevicesViewModel : public BaseViewModel,
                         public AutoCancelSubscriptionMixin,
                         public std::enable_shared_from_this<DevicesViewModel> {
 public:
  struct Dependencies {
    std::shared_ptr<GetDevicesWithStateUseCase> devicesWithState;
    std::shared_ptr<UserRepository> user;
    std::shared_ptr<DeviceRepository> devices;
    std::shared_ptr<NotificationsService> notifications;
    std::shared_ptr<DeviceDiscoverer> discoverer;
    static Dependencies fromRegistry();
  };
  // Subscribes to group changes and to the discoverer's updates, which reload the list.
  static std::shared_ptr<DevicesViewModel> create(Dependencies dependencies = Dependencies::fromRegistry());

  const Observable<std::vector<DeviceWithState>>& devices() const { return devices_; }

  Task<void> loadDevices(bool forceRefresh);
  // `name` none: the dialog was closed without saving.
  Task<void> renameDevice(std::string deviceId, std::optional<std::string> name);
  Task<void> deleteDevice(std::string deviceId);
  void dispose() override;

 private:
  explicit DevicesViewModel(Dependencies dependencies) : deps_(std::move(dependencies)) {}
  void subscribe();
  void fail(const std::string& what, std::exception_ptr error);

  Dependencies deps_;
  Observable<std::vector<DeviceWithState>> devices_;
};

}  // namespace quilo
