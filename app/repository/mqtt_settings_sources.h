// The broker settings' inputs, read from the backend repositories.
#pragma once

#include <memory>

#include "core/mqtt/mqtt_settings.h"

namespace quilo {

class DeviceRepository;
class ServerSettingsRepository;

// The broker part of the backend settings; the same object while the settings are unchanged.
class BackendMqttServerSettingsSource : public MqttServerSettingsSource,
                                        public std::enable_shared_from_this<BackendMqttServerSettingsSource> {
 public:
  explicit BackendMqttServerSettingsSource(std::shared_ptr<ServerSettingsRepository> settings)
      : settings_(std::move(settings)) {}
  Task<std::shared_ptr<const MqttServerSettings>> getServerSettings() override;

 private:
  std::shared_ptr<ServerSettingsRepository> settings_;
  std::shared_ptr<const MqttServerSettings> last_;
};

class BackendDeviceIdentitySource : public MqttDeviceIdentitySource,
                                    public std::enable_shared_from_this<BackendDeviceIdentitySource> {
 public:
  explicit BackendDeviceIdentitySource(std::shared_ptr<DeviceRepository> devices) : devices_(std::move(devices)) {}
  Task<std::string> getDeviceId() override;
  Task<MqttDeviceInformation> getDeviceInfo() override;

 private:
  std::shared_ptr<DeviceRepository> devices_;
};

}  // namespace quilo
