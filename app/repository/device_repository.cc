/*
 * Makes the backend calls for this machine's registration and for the devices of a group, and
 * remembers the results. Each call is a coroutine that builds a DioRequest, sends it with
 * performRequest and runs inside executeSafeAsync, which delivers the outcome as a Result.
 * getDeviceId() builds on registerDevice() and the key-value store. getDevices() fills the cached
 * list and group id that knownDeviceIds() and reloadDevices() depend on.
 */
#include "repository/device_repository.h"

#include <glib.h>

#include "base/gobject_ptr.h"
#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "model/device/devices_response.h"
#include "model/device/register_device_request.h"
#include "model/device/update_device_request.h"
#include "network/api_client.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {
constexpr const char* kPrefix = "quilo2-controller/v1/";

// g_get_os_info gives null when the system does not state the key; otherwise the text is allocated
// and GMallocPtr frees it after the copy.
std::string osInfo(const char* key, const char* fallback) {
  GMallocPtr<gchar> value(g_get_os_info(key));
  return value ? value.get() : fallback;
}
}  // namespace

DeviceInfo DeviceRepositoryImpl::getDeviceInfo() const {
  return DeviceInfo{osInfo(G_OS_INFO_KEY_NAME, "Linux"), osInfo(G_OS_INFO_KEY_PRETTY_NAME, "Linux")};
}

Task<Result<DeviceResponse>> DeviceRepositoryImpl::registerDevice() {
  auto self = shared_from_this();
  // A coroutine lambda reads its captures from the closure object, not from its own frame. Keeping
  // the closure in a local of the awaiting coroutine lets it live until the call is done; the
  // other methods here do the same.
  auto work = [self]() -> Task<DeviceResponse> {
    const auto info = self->getDeviceInfo();
    RegisterDeviceRequest body{info.type, info.name, std::nullopt};
    DioRequest call{Request{RequestMethod::post, std::string(kPrefix) + "devices"}, RequestBody(body.toJson().dump()),
                    std::nullopt, std::nullopt, withXApiKey()};
    auto sending = performRequest<DeviceResponse>(self->client_, call, &DeviceResponse::fromMap);
    co_return co_await sending;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<std::string>> DeviceRepositoryImpl::getDeviceId() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<std::string> {
    auto id = self->store_->getString("deviceId");
    if (!id) {
      auto registering = self->registerDevice();
      auto registered = co_await registering;
      // Turns a failed registration back into an exception, so that this call fails with the same
      // error and no id is stored or published.
      registered.rethrowIfFailure();
      id = registered.value().uuid;
      // The write is not awaited, so the id is returned without waiting for the disk. Store and
      // value are passed as parameters because the coroutine may outlive this closure, and
      // parameters are kept in its frame.
      spawn([](std::shared_ptr<KeyValueStore> store, std::string value) -> Task<void> {
        auto writing = store->setString("deviceId", value);
        co_await writing;
      }(self->store_, *id));
    }
    // Done for a stored id as well as a new one, because DeviceIdInterceptor reads this property
    // to add its header to later requests.
    setProperty(*id, property::kDeviceId);
    co_return *id;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<std::vector<DeviceResponse>>> DeviceRepositoryImpl::getDevices(std::string groupId, bool forceRefresh) {
  auto self = shared_from_this();
  auto work = [self, groupId, forceRefresh]() -> Task<std::vector<DeviceResponse>> {
    // An empty list counts as loaded too, so a group without devices is not asked for again unless
    // forced.
    if (self->cachedDevices_ && !forceRefresh) co_return *self->cachedDevices_;
    DioRequest call{Request{RequestMethod::get, std::string(kPrefix) + "groups/{groupId}/devices"}, std::nullopt,
                    std::map<std::string, std::string>{{"groupId", groupId}}, std::nullopt,
                    withAuthorizationHeaders(*self->store_)};
    auto sending = performRequest<DevicesResponse>(self->client_, call, &DevicesResponse::fromMap);
    auto response = co_await sending;
    // Reached only after a successful answer; a failed refresh leaves the earlier list and group
    // id in place.
    self->cachedDevices_ = response.devices;
    self->cachedGroupId_ = groupId;
    co_return response.devices;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

std::optional<std::vector<std::string>> DeviceRepositoryImpl::knownDeviceIds() const {
  // None means that no list is loaded, which differs from an empty result for a loaded list
  // without devices.
  if (!cachedDevices_) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& device : *cachedDevices_) ids.push_back(device.uuid);
  return ids;
}

Task<void> DeviceRepositoryImpl::reloadDevices() {
  // Without an earlier successful load there is no group to ask for, so nothing is sent.
  if (!cachedGroupId_) co_return;
  auto self = shared_from_this();
  auto loading = getDevices(*cachedGroupId_, true);
  auto result = co_await loading;
  // A failure is only logged. Callers that need to know whether the list is current cannot tell
  // from this method.
  if (!result.isSuccess()) Logger::warning(LogType::http, "The group's device list could not be loaded again");
}

Task<Result<Unit>> DeviceRepositoryImpl::renameDevice(std::string deviceId, std::string name) {
  auto self = shared_from_this();
  auto work = [self, deviceId, name]() -> Task<void> {
    UpdateDeviceRequest body{name};
    DioRequest call{Request{RequestMethod::put, std::string(kPrefix) + "devices/{deviceId}"},
                    RequestBody(body.toJson().dump()), std::map<std::string, std::string>{{"deviceId", deviceId}},
                    std::nullopt, withAuthorizationHeaders(*self->store_)};
    auto sending = performRequest(self->client_, call);
    co_await sending;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<Unit>> DeviceRepositoryImpl::deleteDevice(std::string deviceId, std::string groupId) {
  auto self = shared_from_this();
  auto work = [self, deviceId, groupId]() -> Task<void> {
    // Both ids are part of the path: device "d1" in group "g7" is addressed as "devices/d1/g7"
    // behind the prefix.
    DioRequest call{Request{RequestMethod::delete_, std::string(kPrefix) + "devices/{deviceId}/{groupId}"},
                    std::nullopt, std::map<std::string, std::string>{{"deviceId", deviceId}, {"groupId", groupId}},
                    std::nullopt, withXApiKey()};
    auto sending = performRequest(self->client_, call);
    co_await sending;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

void DeviceRepositoryImpl::cleanDeviceId() {
  // Returns before the removal is finished and reports no failure. Once the key is gone, the next
  // getDeviceId() registers again.
  spawn([](std::shared_ptr<KeyValueStore> store) -> Task<void> {
    auto removing = store->remove("deviceId");
    co_await removing;
  }(store_));
}

}  // namespace quilo
