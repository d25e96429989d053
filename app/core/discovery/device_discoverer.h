// Discovery of the group's devices on the broker, the call to monitor and its refusal.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "core/mqtt/messenger.h"
#include "core/mqtt/mqtt_provider.h"
#include "core/mqtt/mqtt_settings.h"
#include "model/mqtt/subtypes/control_data.h"
#include "model/mqtt/subtypes/discovery_device_data.h"

namespace quilo {

// What is known of another device, from its last announcement.
struct DiscoveryDevice {
  std::string identifier;
  DeviceRole role = DeviceRole::undefined;
  std::vector<std::string> subjectIds;
  std::string deviceName;
  std::optional<bool> playbackActive;
  std::optional<std::string> coreVersion;
  bool online = true;

  bool operator==(const DiscoveryDevice&) const = default;
};

// The group's device list as the backend knows it, loaded by the layers above.
class GroupDeviceDirectory {
 public:
  virtual ~GroupDeviceDirectory() = default;
  // The identifiers of the list last loaded; nothing before the first load.
  virtual std::optional<std::vector<std::string>> knownDeviceIds() const = 0;
  // Loads the list once more (a failure leaves the last one).
  virtual Task<void> reloadDevices() = 0;
};

class DeviceDiscoverer {
 public:
  using MonitoringRejectedCallback = std::function<void(MonitoringRejectionReason)>;

  virtual ~DeviceDiscoverer() = default;
  virtual void setSettings(const MqttSettings& settings) = 0;
  virtual std::optional<DiscoveryDevice> getDevice(const std::string& deviceId) const = 0;
  // The first device (in order of first sight) in the child role that monitors the subject.
  virtual std::optional<DiscoveryDevice> getSlaveDevice(const std::string& subjectId) const = 0;
  virtual void callToMonitor(const std::string& subjectId, const std::string& deviceId) = 0;
  // Change events; the latest is replayed to new listeners (none before the first change).
  virtual Observable<Unit> updates() const = 0;
  virtual void disconnectFromGroup() = 0;
  // Rebuilds the own announcement and sends a "ping".
  virtual void refresh() = 0;
  virtual void setMonitoringRejectedCallback(MonitoringRejectedCallback callback) = 0;
  // Once the directory has a list, only devices on it are offered for monitoring.
  virtual void setDeviceDirectory(std::shared_ptr<GroupDeviceDirectory> directory) = 0;
};

class DeviceDiscovererImpl : public DeviceDiscoverer, public std::enable_shared_from_this<DeviceDiscovererImpl> {
 public:
  // On `provider`, or the process-wide connection when null.
  static std::shared_ptr<DeviceDiscovererImpl> create(std::shared_ptr<MqttProvider> provider = nullptr);

  void setSettings(const MqttSettings& settings) override;
  std::optional<DiscoveryDevice> getDevice(const std::string& deviceId) const override;
  std::optional<DiscoveryDevice> getSlaveDevice(const std::string& subjectId) const override;
  void callToMonitor(const std::string& subjectId, const std::string& deviceId) override;
  Observable<Unit> updates() const override { return updates_; }
  void disconnectFromGroup() override;
  void refresh() override;
  void setMonitoringRejectedCallback(MonitoringRejectedCallback callback) override {
    monitoringRejected_ = std::move(callback);
  }
  void setDeviceDirectory(std::shared_ptr<GroupDeviceDirectory> directory) override {
    directory_ = std::move(directory);
  }

  // Every known device in order of first sight.
  const std::vector<DiscoveryDevice>& devices() const { return devices_; }
  const std::shared_ptr<Messenger>& messenger() const { return messenger_; }

 private:
  explicit DeviceDiscovererImpl(std::shared_ptr<MqttProvider> provider) : provider_(std::move(provider)) {}
  void onConnected();
  void buildAnnouncement();
  void sendAnnouncement(InfoMessageSubtype subtype);
  void receive(const AnyMessage& message);
  void receiveInfo(const InfoMessage& message);
  void receiveControl(const ControlMessage& message);
  void record(const InfoMessage& message);
  bool admits(const std::string& deviceId) const;
  void holdUntilReloaded(const InfoMessage& message);
  Task<void> reloadAndRecheck();

  std::shared_ptr<MqttProvider> provider_;
  std::shared_ptr<Messenger> messenger_;
  std::optional<MqttSettings> settings_;
  std::optional<DiscoveryDeviceData> announcement_;
  std::vector<DiscoveryDevice> devices_;
  Observable<Unit> updates_;
  MonitoringRejectedCallback monitoringRejected_;
  Subscription stateSubscription_;
  std::shared_ptr<GroupDeviceDirectory> directory_;
  // Announcements of devices the list did not know, waiting for it to load once more.
  std::map<std::string, InfoMessage> held_;
  bool reloading_ = false;
  // Still unknown after a reload: logged once, their announcements load nothing again.
  std::set<std::string> unknown_;
};

class DeviceDiscoveryRepository {
 public:
  virtual ~DeviceDiscoveryRepository() = default;
  virtual Task<std::optional<DiscoveryDevice>> getSlaveDeviceInUse(std::string subjectId) = 0;
};

// A read-only view on the discoverer.
class DeviceDiscoveryRepositoryImpl : public DeviceDiscoveryRepository {
 public:
  explicit DeviceDiscoveryRepositoryImpl(std::shared_ptr<DeviceDiscoverer> discoverer)
      : discoverer_(std::move(discoverer)) {}
  Task<std::optional<DiscoveryDevice>> getSlaveDeviceInUse(std::string subjectId) override;

 private:
  std::shared_ptr<DeviceDiscoverer> discoverer_;
};

}  // namespace quilo
