/*
 * Loads the group's devices, publishes them, and carries out rename and delete. Both changes end
 * in a forced loadDevices(), so the published list always comes from the use case and is never
 * edited in place. Group messages and discoverer updates start loads as well. The coroutines keep
 * the object alive with a shared pointer, while the subscriptions hold a weak one and so do not
 * prolong its life.
 */
#include "screens/settings/devices_view_model.h"

#include "base/service_registry.h"
#include "core/discovery/device_discoverer.h"
#include "repository/device_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "service/notifications_service.h"
#include "usecase/error_handler.h"

namespace quilo {

DevicesViewModel::Dependencies DevicesViewModel::Dependencies::fromRegistry() {
  // The notifications service and the discoverer are tested before use and may be missing. The
  // other three are used untested, so load, rename and delete need them registered.
  Dependencies d;
  d.devicesWithState = getIfRegistered<GetDevicesWithStateUseCase>();
  d.user = getIfRegistered<UserRepository>();
  d.devices = getIfRegistered<DeviceRepository>();
  d.notifications = getIfRegistered<NotificationsService>();
  d.discoverer = getIfRegistered<DeviceDiscoverer>();
  return d;
}

std::shared_ptr<DevicesViewModel> DevicesViewModel::create(Dependencies dependencies) {
  auto viewModel = std::shared_ptr<DevicesViewModel>(new DevicesViewModel(std::move(dependencies)));
  // Kept out of the constructor because weak_from_this() is empty until a shared_ptr owns the
  // object.
  viewModel->subscribe();
  return viewModel;
}

void DevicesViewModel::subscribe() {
  std::weak_ptr<DevicesViewModel> weak = weak_from_this();
  if (deps_.notifications) {
    listen(deps_.notifications->fcmMessage(), [weak](const FcmMessage& message) {
      auto self = weak.lock();
      if (self && std::holds_alternative<fcm::GroupChanged>(message)) spawn(self->loadDevices(true));
    });
  }
  if (deps_.discoverer) {
    // A replayed update is old news: the page loads at its start anyway.
    auto updates = deps_.discoverer->updates();
    // True if the stream already holds a value: the first callback then only clears the flag, and
    // later ones load. If there is no value yet, the very first update loads.
    auto replayed = std::make_shared<bool>(updates.hasValue());
    listen(updates, [weak, replayed](const Unit&) {
      if (std::exchange(*replayed, false)) return;
      // An unforced load does not call refresh() on the discoverer, so an update cannot set off
      // another refresh through here.
      if (auto self = weak.lock()) spawn(self->loadDevices(false));
    });
  }
}

void DevicesViewModel::fail(const std::string& what, std::exception_ptr error) {
  Logger::error(LogType::flow, what + errorText(error));
  pushError(error);
}

Task<void> DevicesViewModel::loadDevices(bool forceRefresh) {
  // Holds the object until the coroutine ends, even if the page lets go of it during the wait.
  auto self = shared_from_this();
  setLoading(true);
  auto loading = deps_.devicesWithState->execute(forceRefresh);
  auto result = co_await loading;
  if (result.isFailure()) {
    fail("Unable to load devices: ", result.exception());
  } else {
    devices_.set(result.value());
  }
  setLoading(false);
  if (forceRefresh && deps_.discoverer) deps_.discoverer->refresh();
}

Task<void> DevicesViewModel::renameDevice(std::string deviceId, std::optional<std::string> name) {
  if (!name) co_return;
  auto self = shared_from_this();
  setLoading(true);
  auto renaming = deps_.devices->renameDevice(deviceId, *name);
  auto result = co_await renaming;
  if (result.isFailure()) {
    // Cleared here only on failure; after a success loadDevices() clears it.
    setLoading(false);
    co_return fail("Unable to rename device: ", result.exception());
  }
  auto reloading = loadDevices(true);
  co_await reloading;
}

Task<void> DevicesViewModel::deleteDevice(std::string deviceId) {
  auto self = shared_from_this();
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  // The deletion needs the group's id. Without it the failure is logged and nothing else happens;
  // the loading state has not been set yet.
  if (group.isFailure()) {
    Logger::error(LogType::flow, "Unable to deleteDevice: " + errorText(group.exception()));
    co_return;
  }
  setLoading(true);
  auto deleting = deps_.devices->deleteDevice(deviceId, group.value());
  auto result = co_await deleting;
  if (result.isFailure()) {
    pushError(result.exception());
  } else {
    auto reloading = loadDevices(true);
    co_await reloading;
  }
  setLoading(false);
}

void DevicesViewModel::dispose() {
  cancelAllSubscriptions();
  devices_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
