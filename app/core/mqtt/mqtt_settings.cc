/*
 * Assembles connection settings by loading the server record and the device identity one after the
 * other, then adding the group and build constants; the subject variant builds on the plain one.
 */
#include "core/mqtt/mqtt_settings.h"

#include "quilo/build_config.h"

namespace quilo {

MqttSettingsRepositoryImpl::MqttSettingsRepositoryImpl(std::shared_ptr<MqttServerSettingsSource> serverSettings,
                                                       std::shared_ptr<MqttDeviceIdentitySource> identity)
    : serverSettings_(std::move(serverSettings)), identity_(std::move(identity)) {}

Task<MqttSettings> MqttSettingsRepositoryImpl::getMqttSettings(std::string groupId) {
  // Local copies keep both sources alive across the waits, even if the repository is destroyed
  // meanwhile.
  auto serverSettingsSource = serverSettings_;
  auto identity = identity_;
  MqttSettings settings;
  // The pointer is passed on as received, because isSame() compares addresses: a copied object
  // would count as another connection.
  settings.serverSettings = co_await serverSettingsSource->getServerSettings();
  settings.deviceId = co_await identity->getDeviceId();
  settings.deviceInfo = co_await identity->getDeviceInfo();
  settings.groupId = std::move(groupId);
  settings.appVersion = build::kAppVersion;
  settings.platformName = kPlatformName;
  co_return settings;
}

Task<MqttSettings> MqttSettingsRepositoryImpl::getSubjectMqttSettings(std::string groupId, std::string subjectId,
                                                                      DeviceRole) {
  auto settings = co_await getMqttSettings(std::move(groupId));
  settings.subjectId = std::move(subjectId);
  settings.role = DeviceRole::master;
  co_return settings;
}

}  // namespace quilo
