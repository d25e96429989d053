/*
 * Adapts the settings and device repositories to the inputs the broker settings need. Each call
 * reads from its repository and copies the needed fields into the broker's own types; a failure of
 * an awaited read is rethrown to the caller.
 */
#include "repository/mqtt_settings_sources.h"

#include "repository/device_repository.h"
#include "repository/server_settings_repository.h"

namespace quilo {

Task<std::shared_ptr<const MqttServerSettings>> BackendMqttServerSettingsSource::getServerSettings() {
  auto self = shared_from_this();
  auto loading = settings_->getSettings();
  auto settings = co_await loading;
  settings.rethrowIfFailure();
  const auto text = settings.value().toJson().dump();
  // Equal text gives back the object handed out before, so callers can detect a change by
  // comparing pointers. A change makes a new object instead of editing the old one, which others
  // may still hold.
  if (!last_ || last_->text != text) {
    auto next = std::make_shared<MqttServerSettings>();
    next->text = text;
    next->iceServers = settings.value().allIceServers();
    if (const auto& server = settings.value().mqttServer) {
      next->mqttServer = MqttBrokerServer{server->hostname, server->sslPort, server->user, server->password};
    }
    last_ = std::move(next);
  }
  co_return last_;
}

Task<std::string> BackendDeviceIdentitySource::getDeviceId() {
  auto self = shared_from_this();
  auto loading = devices_->getDeviceId();
  auto id = co_await loading;
  id.rethrowIfFailure();
  co_return id.value();
}

Task<MqttDeviceInformation> BackendDeviceIdentitySource::getDeviceInfo() {
  const auto info = devices_->getDeviceInfo();
  co_return MqttDeviceInformation{info.name, info.type};
}

}  // namespace quilo
