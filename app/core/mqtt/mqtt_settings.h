// Connection settings of the broker connection, and the repository that assembles them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"
#include "model/mqtt/message_types.h"
#include "model/server/ice_server.h"

namespace quilo {

// The broker record of the backend's server settings (the fields the connection uses).
struct MqttBrokerServer {
  std::string hostname;
  std::optional<std::int64_t> sslPort;
  std::optional<std::string> user;
  std::optional<std::string> password;
  bool operator==(const MqttBrokerServer&) const = default;
};

// The broker part of the backend's server settings. The backend settings are loaded once per
// process and shared, so the identity of this object tells whether two settings name the same
// connection; `text` is its printable form.
struct MqttServerSettings {
  std::optional<MqttBrokerServer> mqttServer;
  std::string text;
  // The media link's relays: STUN entries, then TURN entries.
  std::vector<IceServer> iceServers;
};

// What this machine tells about itself.
struct MqttDeviceInformation {
  std::string name;
  std::string type;
};

inline constexpr const char* kMqttClientPrefix = "quilo3";
inline constexpr const char* kPlatformName = "linux";

struct MqttSettings {
  std::shared_ptr<const MqttServerSettings> serverSettings;
  std::string deviceId;
  std::string groupId;
  std::string clientPrefix = kMqttClientPrefix;
  std::optional<DeviceRole> role;
  std::optional<std::string> subjectId;
  MqttDeviceInformation deviceInfo;
  std::string appVersion;
  std::string platformName = kPlatformName;

  // The same connection: the very same server settings object, equal device and group.
  bool isSame(const MqttSettings& other) const {
    return serverSettings == other.serverSettings && deviceId == other.deviceId && groupId == other.groupId;
  }
  // "MqttSettings[<server settings>, <device>, <group>]".
  std::string toString() const {
    return "MqttSettings[" + (serverSettings ? serverSettings->text : std::string("null")) + ", " + deviceId + ", " +
           groupId + "]";
  }
};

class MqttSettingsRepository {
 public:
  virtual ~MqttSettingsRepository() = default;
  // Settings for the group: no role, no subject. Failures of the loads are raised.
  virtual Task<MqttSettings> getMqttSettings(std::string groupId) = 0;
  // Settings of a monitored baby: the group's settings with the subject and the role "master".
  virtual Task<MqttSettings> getSubjectMqttSettings(std::string groupId, std::string subjectId, DeviceRole role) = 0;
};

// Inputs of the settings repository, implemented over the backend repositories.
class MqttServerSettingsSource {
 public:
  virtual ~MqttServerSettingsSource() = default;
  // The same object for as long as the backend's settings are the same.
  virtual Task<std::shared_ptr<const MqttServerSettings>> getServerSettings() = 0;
};

class MqttDeviceIdentitySource {
 public:
  virtual ~MqttDeviceIdentitySource() = default;
  virtual Task<std::string> getDeviceId() = 0;
  virtual Task<MqttDeviceInformation> getDeviceInfo() = 0;
};

class MqttSettingsRepositoryImpl : public MqttSettingsRepository {
 public:
  MqttSettingsRepositoryImpl(std::shared_ptr<MqttServerSettingsSource> serverSettings,
                             std::shared_ptr<MqttDeviceIdentitySource> identity);
  Task<MqttSettings> getMqttSettings(std::string groupId) override;
  Task<MqttSettings> getSubjectMqttSettings(std::string groupId, std::string subjectId, DeviceRole role) override;

 private:
  std::shared_ptr<MqttServerSettingsSource> serverSettings_;
  std::shared_ptr<MqttDeviceIdentitySource> identity_;
};

}  // namespace quilo
