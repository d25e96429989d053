// This parent station's device id and the account's devices.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/discovery/device_discoverer.h"
#include "model/device/device_platform.h"
#include "model/device/device_response.h"

namespace quilo {

// Declarations are enough here because the class holds both only through shared pointers.
class HttpClient;
class KeyValueStore;

// This machine: the os-release NAME and PRETTY_NAME.
struct DeviceInfo {
  // getDeviceInfo() fills this struct by position and both fields are strings, so changing their
  // order would swap the values without a compile error.
  std::string name;
  std::string type;
  bool operator==(const DeviceInfo&) const = default;
};

// The asynchronous calls hand back failures inside the Result, so callers check that instead of
// catching exceptions.
class DeviceRepository {
 public:
  virtual ~DeviceRepository() = default;
  virtual Task<Result<std::string>> getDeviceId() = 0;
  virtual Task<Result<DeviceResponse>> registerDevice() = 0;
  virtual Task<Result<std::vector<DeviceResponse>>> getDevices(std::string groupId, bool forceRefresh) = 0;
  virtual Task<Result<Unit>> renameDevice(std::string deviceId, std::string name) = 0;
  virtual Task<Result<Unit>> deleteDevice(std::string deviceId, std::string groupId) = 0;
  virtual void cleanDeviceId() = 0;
  virtual DeviceInfo getDeviceInfo() const = 0;
  virtual DevicePlatform getDevicePlatform() const { return DevicePlatform::linux; }
  virtual void clearCachedDevices() = 0;
};

// Also the discoverer's directory: the list it loaded last, loaded again for the same group.
class DeviceRepositoryImpl : public DeviceRepository,
                             public GroupDeviceDirectory,
                             public std::enable_shared_from_this<DeviceRepositoryImpl> {
 public:
  // The store has to be present: its methods are called, and it is dereferenced for the
  // authorization headers, without a null check.
  DeviceRepositoryImpl(std::shared_ptr<HttpClient> client, std::shared_ptr<KeyValueStore> store)
      : client_(std::move(client)), store_(std::move(store)) {}

  // The stored id, or a new registration; sets the registry property "deviceId".
  Task<Result<std::string>> getDeviceId() override;
  // Sends a registration on every call and neither reads nor stores the id; getDeviceId() does
  // both.
  Task<Result<DeviceResponse>> registerDevice() override;
  Task<Result<std::vector<DeviceResponse>>> getDevices(std::string groupId, bool forceRefresh) override;
  Task<Result<Unit>> renameDevice(std::string deviceId, std::string name) override;
  Task<Result<Unit>> deleteDevice(std::string deviceId, std::string groupId) override;
  void cleanDeviceId() override;
  DeviceInfo getDeviceInfo() const override;
  // Keeps cachedGroupId_, so reloadDevices() can still fetch the list afterwards, while
  // knownDeviceIds() gives none until then.
  void clearCachedDevices() override { cachedDevices_.reset(); }
  std::optional<std::vector<std::string>> knownDeviceIds() const override;
  Task<void> reloadDevices() override;

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<KeyValueStore> store_;
  // Empty optional until the first successful getDevices() and again after clearCachedDevices().
  std::optional<std::vector<DeviceResponse>> cachedDevices_;
  // The group of the last successful load, set together with the list.
  std::optional<std::string> cachedGroupId_;
};

}  // namespace quilo
