/*
 * Keeps a list of the group's devices from the announcements they exchange over MQTT, and sends
 * and refuses calls to monitor. setSettings() must come first: it makes the messenger, and each
 * connect then subscribes to info and control messages and sends a ping. Announcements go through
 * receive() to record(), which lists the sender or, if the loaded device list lacks it, holds the
 * message while that list is reloaded. Nothing is sent before the first refresh() builds the own
 * announcement, which needs the settings.
 */
#include "core/discovery/device_discoverer.h"

#include <algorithm>

#include "service/logger/logger.h"

namespace quilo {

namespace {
constexpr const char* kCoreVersion = "0.1";
// Distinct unknown senders held while the list loads; more are dropped.
constexpr std::size_t kMaxHeldSenders = 32;
}  // namespace

std::shared_ptr<DeviceDiscovererImpl> DeviceDiscovererImpl::create(std::shared_ptr<MqttProvider> provider) {
  return std::shared_ptr<DeviceDiscovererImpl>(new DeviceDiscovererImpl(std::move(provider)));
}

void DeviceDiscovererImpl::setSettings(const MqttSettings& settings) {
  settings_ = settings;
  messenger_ = Messenger::make(settings, provider_);
  // The listener hangs on the messenger that this object owns, so a strong pointer in it could
  // form a cycle and keep both alive.
  std::weak_ptr<DeviceDiscovererImpl> weak = weak_from_this();
  stateSubscription_ = messenger_->connectionState().listen([weak](const MqttConnectionState& state) {
    auto self = weak.lock();
    if (self && state == MqttConnectionState::connected) self->onConnected();
  });
}

void DeviceDiscovererImpl::onConnected() {
  std::weak_ptr<const void> me = std::weak_ptr<DeviceDiscovererImpl>(weak_from_this());
  std::weak_ptr<DeviceDiscovererImpl> weak = weak_from_this();
  auto onMessage = [weak](const AnyMessage& message) {
    if (auto self = weak.lock()) self->receive(message);
  };
  messenger_->subscribe(CoreMessageType::info, me, onMessage);
  messenger_->subscribe(CoreMessageType::control, me, onMessage);
  refresh();
}

void DeviceDiscovererImpl::refresh() {
  buildAnnouncement();
  sendAnnouncement(InfoMessageSubtype::ping);
}

void DeviceDiscovererImpl::buildAnnouncement() {
  if (!settings_) return;
  DiscoveryDeviceData data;
  data.version = settings_->appVersion;
  data.platform = settings_->platformName;
  data.role = DeviceRole::undefined;
  data.deviceName = settings_->deviceInfo.name;
  data.appState = AppState::foreground;
  data.isPlaybackActive = false;
  data.permissionStatus = 0;
  data.coreVersion = kCoreVersion;
  announcement_ = std::move(data);
}

void DeviceDiscovererImpl::sendAnnouncement(InfoMessageSubtype subtype) {
  if (!announcement_ || !settings_ || !messenger_) return;
  messenger_->publish(InfoMessage::outgoing(subtype, settings_->deviceId, *announcement_));
}

void DeviceDiscovererImpl::disconnectFromGroup() {
  if (messenger_) messenger_->unsubscribeFromAll();
}

std::optional<DiscoveryDevice> DeviceDiscovererImpl::getDevice(const std::string& deviceId) const {
  auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.identifier == deviceId; });
  return it == devices_.end() ? std::nullopt : std::optional(*it);
}

std::optional<DiscoveryDevice> DeviceDiscovererImpl::getSlaveDevice(const std::string& subjectId) const {
  for (const auto& device : devices_) {
    if (device.role != DeviceRole::slave) continue;
    if (std::find(device.subjectIds.begin(), device.subjectIds.end(), subjectId) != device.subjectIds.end()) {
      return device;
    }
  }
  return std::nullopt;
}

void DeviceDiscovererImpl::callToMonitor(const std::string& subjectId, const std::string& deviceId) {
  if (!announcement_ || !settings_ || !messenger_) return;
  Logger::debug(LogType::discovery, "Call to monitor " + subjectId + " on " + deviceId);
  messenger_->publish(ControlMessage::outgoing(ControlMessageSubtype::callToMonitor, settings_->deviceId,
                                               CallToMonitorData{.subjectId = subjectId, .deviceId = deviceId}));
}

void DeviceDiscovererImpl::receive(const AnyMessage& message) {
  // Without this check our own ping would be answered with a pong, and this device would be listed
  // among the others.
  if (settings_ && senderOf(message) == settings_->deviceId) return;  // our own, echoed by the broker
  if (const auto* info = std::get_if<InfoMessage>(&message)) {
    receiveInfo(*info);
  } else if (const auto* control = std::get_if<ControlMessage>(&message)) {
    receiveControl(*control);
  }
}

void DeviceDiscovererImpl::receiveInfo(const InfoMessage& message) {
  switch (message.subtype()) {
    case InfoMessageSubtype::ping:
      // Only a ping is answered. If a pong were answered with a pong too, two devices would reply
      // to each other without end.
      sendAnnouncement(InfoMessageSubtype::pong);
      record(message);
      break;
    case InfoMessageSubtype::pong: record(message); break;
    case InfoMessageSubtype::bye:
      std::erase_if(devices_, [&](const auto& d) { return d.identifier == message.sender(); });
      updates_.set(Unit{});
      break;
    case InfoMessageSubtype::monitoringRejected:
      if (message.data().is_string() && monitoringRejected_) {
        monitoringRejected_(monitoringRejectionReasonFromJson(message.data()));
      }
      break;
    default: break;
  }
}

void DeviceDiscovererImpl::receiveControl(const ControlMessage& message) {
  if (message.subtype() != ControlMessageSubtype::callToMonitor || message.data().is_null()) return;
  const auto call = CallToMonitorData::fromMap(message.data());
  // The request may reach several devices; only the one it names by id replies.
  if (!settings_ || call.deviceId != settings_->deviceId || !announcement_) return;
  // This program is a parent station only: it never starts monitoring on request.
  messenger_->publish(InfoMessage::outgoing(InfoMessageSubtype::monitoringRejected, settings_->deviceId,
                                            monitoringRejectionPayload(MonitoringRejectionReason::unimplemented)));
}

void DeviceDiscovererImpl::record(const InfoMessage& message) {
  const auto data = message.getPingPongData();
  if (!data) return;
  if (!admits(message.sender())) {
    holdUntilReloaded(message);
    return;
  }
  DiscoveryDevice device{.identifier = message.sender(),
                         .role = data->role,
                         .subjectIds = data->subjectIds,
                         .deviceName = data->deviceName,
                         .playbackActive = data->isPlaybackActive,
                         .coreVersion = data->coreVersion,
                         .online = true};
  auto it =
      std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.identifier == device.identifier; });
  // Replacing in place keeps the order of first sight: with A and B listed, a new announcement
  // from A leaves A, B, so getSlaveDevice() still prefers A when both monitor the subject.
  if (it != devices_.end()) {
    *it = std::move(device);
  } else {
    devices_.push_back(std::move(device));
  }
  updates_.set(Unit{});
}

// Anyone able to publish on the group's topics can name itself a child unit; the group's device
// list says who really belongs. Before it is loaded there is nothing to check against.
bool DeviceDiscovererImpl::admits(const std::string& deviceId) const {
  // No directory and a list not yet loaded both give nullopt, which admits everyone; a loaded but
  // empty list admits no one.
  const auto known = directory_ ? directory_->knownDeviceIds() : std::nullopt;
  return !known || std::find(known->begin(), known->end(), deviceId) != known->end();
}

void DeviceDiscovererImpl::holdUntilReloaded(const InfoMessage& message) {
  if (unknown_.contains(message.sender())) return;
  // With 32 senders held, a 33rd is dropped, but one of the 32 may still replace its announcement
  // with a newer one.
  if (held_.size() >= kMaxHeldSenders && !held_.contains(message.sender())) return;
  held_.insert_or_assign(message.sender(), message);
  // The task runs at once up to its first suspension, so another unknown sender arriving during
  // the load finds reloading_ set and just joins the held ones instead of starting a second load.
  if (!reloading_) spawn(reloadAndRecheck());
}

Task<void> DeviceDiscovererImpl::reloadAndRecheck() {
  // Keeps the object alive across the await, since the task is detached and its caller does not
  // wait for it.
  auto self = shared_from_this();
  reloading_ = true;
  try {
    auto reloading = directory_->reloadDevices();
    co_await reloading;
  } catch (const std::exception& e) {
    Logger::warning(LogType::discovery, std::string("The group's device list did not load: ") + e.what());
  }
  reloading_ = false;
  // The held messages are taken out before the loop, so announcements held from here on wait for a
  // new reload. clear() is needed because a moved-from map has unspecified contents.
  auto held = std::move(held_);
  held_.clear();
  for (const auto& [sender, message] : held) {
    if (admits(sender)) {
      record(message);
    } else {
      // This only stops further reloads for the sender: record() asks admits() first, so the
      // device still gets in once the list names it.
      unknown_.insert(sender);
      Logger::warning(LogType::discovery, "Ignoring device " + sender + ": the group's device list does not know it");
    }
  }
}

Task<std::optional<DiscoveryDevice>> DeviceDiscoveryRepositoryImpl::getSlaveDeviceInUse(std::string subjectId) {
  // The lookup never suspends, so the returned task is already finished.
  co_return discoverer_->getSlaveDevice(subjectId);
}

}  // namespace quilo
