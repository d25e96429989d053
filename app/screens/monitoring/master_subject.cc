/*
 * Keeps one baby's state in observables and runs the broker and media links behind them.
 * setSettings() makes the messenger; once the broker is connected, status and info messages reach
 * messageReceived(), which also uses their senders to find the child unit.
 * initiatePeerConnection() links to that unit and adds the rtc messages, and peer states come back
 * through onPeerState(). A link that connects turns listening on and replays the other media
 * switches as last asked. dispose() ends it for good.
 */
#include "screens/monitoring/master_subject.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app_localizations.h"
#include "base/service_registry.h"
#include "base/task.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "database/key_value_store.h"
#include "extensions/int_extensions.h"
#include "service/logger/logger.h"

namespace quilo {

namespace wr = plugin_api::webrtc;

std::string_view getStatusText(ConnectionStatus status, ActiveState activity, const AppLocalizations& texts) {
  switch (status) {
    case ConnectionStatus::connected:
      if (activity == ActiveState::active) return texts.subject_status_active();
      if (activity == ActiveState::inactive) return texts.subject_status_inactive();
      return texts.subject_status_unknown();
    case ConnectionStatus::connecting: return texts.subject_status_connecting();
    case ConnectionStatus::disconnected: break;
  }
  return texts.subject_status_unknown();
}

int audioLevelPercentage(std::int64_t decibels) {
  return static_cast<int>(std::lround(getComputedPercentage(static_cast<double>(decibels)) * 100));
}

// The list is kept by hand, so an observable left out here stays open after dispose().
void BaseSubject::closeObservables() {
  slaveDeviceId_.close();
  connectionStatus_.close();
  isPeerConnecting_.close();
  connectivityState_.close();
  batteryState_.close();
  activeState_.close();
  cameraOrientation_.close();
  cameras_.close();
  capabilities_.close();
  torchBrightness_.close();
  isTorchAvailable_.close();
  motionDetectionSettings_.close();
  videoQuality_.close();
  audioThreshold_.close();
  audioLevelHistory_.close();
  notificationsSettings_.close();
  notificationVideoRecorded_.close();
  isPowerSaveModeEnabled_.close();
  isLowDataModeEnabled_.close();
  isAudioAnalysisEnabled_.close();
  supportsSaveMode_.close();
  speakData_.close();
  isWatchingVideo_.close();
  isListening_.close();
  isTalking_.close();
  isSendingVideo_.close();
  cameraState_.close();
}

MasterSubject::MasterSubject(std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<MqttProvider> provider)
    : preferences_(std::move(preferences)), provider_(std::move(provider)) {}

std::shared_ptr<MasterSubject> MasterSubject::create(std::shared_ptr<KeyValueStore> preferences,
                                                     std::shared_ptr<MqttProvider> provider) {
  if (!preferences) preferences = getIfRegistered<KeyValueStore>();
  // The constructor is private, so make_shared cannot reach it; the object must still be owned by
  // a shared_ptr, because the callbacks rely on weak_from_this(). Without an engine both renderers
  // stay null.
  std::shared_ptr<MasterSubject> subject(new MasterSubject(std::move(preferences), std::move(provider)));
  if (auto engine = webRtcEngine()) {
    subject->localRenderer_ = engine->createVideoRenderer();
    subject->remoteRenderer_ = engine->createVideoRenderer();
  }
  return subject;
}

MasterSubject::~MasterSubject() {
  if (!disposed_) dispose();
}

// ---- Settings and broker subscription -----------------------------------------------------------

void MasterSubject::setSettings(const MqttSettings& settings) {
  // settings_ is filled before load(), which builds its storage key from it. The callback holds a
  // weak pointer: a strong one could form a ring from the subject through its messenger back to
  // itself.
  if (disposed_) return;
  settings_ = settings;
  ownDeviceId_ = settings.deviceId;
  messenger_ = Messenger::make(settings, provider_);
  std::weak_ptr<MasterSubject> weak = weak_from_this();
  brokerState_ = messenger_->connectionState().listen([weak](MqttConnectionState state) {
    if (auto self = weak.lock()) self->onBrokerState(state);
  });
  load();
}

// Each report of connected subscribes again, which covers a reconnect. The rtc type is left out
// here; initiatePeerConnection() adds it once there is a peer to feed.
void MasterSubject::onBrokerState(MqttConnectionState state) {
  if (state != MqttConnectionState::connected) return;
  subscribe(CoreMessageType::status);
  subscribe(CoreMessageType::info);
}

void MasterSubject::subscribe(CoreMessageType type) {
  if (!messenger_) return;
  std::weak_ptr<MasterSubject> weak = weak_from_this();
  messenger_->subscribe(type, std::weak_ptr<const void>(weak), [weak](const AnyMessage& message) {
    if (auto self = weak.lock()) self->messageReceived(message);
  });
}

// Needs settings_ to be set. Subject id a1 gives notificationVideoRecorded-a1; without an id the
// key ends at the dash.
std::string MasterSubject::notificationVideoRecordedStorageKey() const {
  return "notificationVideoRecorded-" + settings_->subjectId.value_or("");
}

void MasterSubject::load() {
  if (!preferences_) return;
  notificationVideoRecorded_.set(preferences_->getBool(notificationVideoRecordedStorageKey()).value_or(true));
}

void MasterSubject::setCameras(std::vector<Camera> cameras) {
  cameras_.set(std::move(cameras));
  publishCameraState();
}

void MasterSubject::updateCapabilities(Capabilities capabilities) { capabilities_.set(std::move(capabilities)); }
void MasterSubject::updateSupportsSaveMode(bool supported) { supportsSaveMode_.set(supported); }
void MasterSubject::updateActiveState(ActiveState state) { activeState_.set(state); }

// Counts just the cameras facing front or back and needs two of them: front, back and external
// give 2, so switching is possible; front and external give 1, so it is not. cameraOrientation_
// must already hold a value, as it is dereferenced directly.
void MasterSubject::publishCameraState() {
  const auto& cameras = cameras_.value();
  const auto switchable =
      cameras ? std::count_if(cameras->begin(), cameras->end(),
                              [](const Camera& c) { return c.orientation == "front" || c.orientation == "back"; })
              : 0;
  cameraState_.set(CameraState{*cameraOrientation_.value(), switchable > 1});
}

// ---- Incoming messages ----------------------------------------------------------------------------

void MasterSubject::messageReceived(const AnyMessage& message) {
  if (disposed_ || senderOf(message) == ownDeviceId_) return;
  if (const auto* status = std::get_if<StatusMessage>(&message)) {
    statusMessageReceived(*status);
  } else if (const auto* info = std::get_if<InfoMessage>(&message)) {
    infoMessageReceived(*info);
  } else if (const auto* rtc = std::get_if<RtcMessage>(&message)) {
    rtcMessageReceived(*rtc);
  }
}

// Links to the sender only while no unit is linked and discovery names exactly this device for the
// baby; a baby without a known device matches no sender.
void MasterSubject::checkSlaveDeviceId(const std::string& sender) {
  if (isLinked() || !deviceIdForSubject_ || !settings_ || !settings_->subjectId) return;
  if (deviceIdForSubject_(*settings_->subjectId) == sender) initiatePeerConnection(sender);
}

// The link is tried before the payload is read, so a report that fails to parse is logged and
// dropped but can still have found the unit. A message without payload is applied as an empty
// object.
void MasterSubject::statusMessageReceived(const StatusMessage& message) {
  checkSlaveDeviceId(message.sender());
  try {
    auto payload = message.json();
    applyStatus(message.subtype(), payload ? *payload : nlohmann::json::object());
  } catch (const std::exception& e) {
    Logger::warning(LogType::subject, "Status " + std::string(name(message.subtype())) + " from " + message.sender() +
                                          " dropped: " + e.what());
    return;
  }
  if (message.subtype() == StatusMessageSubtype::audioLevel) checkSlaveDeviceId(message.sender());
}

// value_or flattens two cases, nothing published yet and an empty id, to not linked. A bye counts
// from the linked unit alone. A pong can move an existing link: linked to A, a pong from slave B
// that lists this baby switches to B, while one from A changes nothing.
void MasterSubject::infoMessageReceived(const InfoMessage& message) {
  const auto linked = slaveDeviceId_.value().value_or(std::nullopt);
  if (message.subtype() == InfoMessageSubtype::bye && linked == message.sender()) stopPeerConnection();
  if (message.subtype() != InfoMessageSubtype::pong || !isLinked() || !settings_ || !settings_->subjectId) return;
  std::optional<DiscoveryDeviceData> data;
  try {
    data = message.getPingPongData();
  } catch (const std::exception& e) {
    Logger::warning(LogType::subject, "Pong from " + message.sender() + " dropped: " + e.what());
    return;
  }
  if (!data || data->role != DeviceRole::slave) return;
  const auto& ids = data->subjectIds;
  if (std::find(ids.begin(), ids.end(), *settings_->subjectId) == ids.end()) return;
  if (slaveDeviceId_.value().value_or(std::nullopt) != message.sender()) initiatePeerConnection(message.sender());
}

// The rtc topic is this station's, shared by every monitored baby: a device that discovery names
// as another baby's child unit is not this baby's business.
bool MasterSubject::mayFilmThisBaby(const std::string& deviceId) const {
  // Answers yes when in doubt: without a lookup, a subject id or a known unit there is nothing to
  // rule the device out.
  if (!deviceIdForSubject_ || !settings_ || !settings_->subjectId) return true;
  const auto filming = deviceIdForSubject_(*settings_->subjectId);
  return !filming || *filming == deviceId;
}

// The linked unit skips the discovery check. While unlinked, an admitted sender's message serves
// to start the link and is not passed to the new connection.
void MasterSubject::rtcMessageReceived(const RtcMessage& message) {
  const auto linked = slaveDeviceId_.value().value_or(std::nullopt);
  if (linked != message.sender() && !mayFilmThisBaby(message.sender())) return;
  if (!linked) {
    initiatePeerConnection(message.sender());
    return;
  }
  if (message.subtype() == RtcMessageSubtype::bye) {
    stopPeerConnection();
  } else if (peerConnection_) {
    peerConnection_->messageReceived(message);
  }
}

// ---- The media link -------------------------------------------------------------------------------

void MasterSubject::initiatePeerConnection(const std::string& deviceId) {
  if (disposed_) return;
  slaveDeviceId_.set(deviceId);
  if (peerConnection_ && peerConnection_->peerId() != deviceId) {
    if (messenger_) messenger_->unsubscribe(CoreMessageType::rtc, std::weak_ptr<const void>(weak_from_this()));
    peerState_.cancel();
    std::exchange(peerConnection_, nullptr)->stop();
  }
  if (!messenger_ || peerConnection_ || !settings_) return;
  auto iceServers = settings_->serverSettings ? settings_->serverSettings->iceServers : std::vector<IceServer>{};
  peerConnection_ =
      PeerConnection::make(messenger_, std::move(iceServers), ownDeviceId_, deviceId, localRenderer_, remoteRenderer_);
  std::weak_ptr<MasterSubject> weak = weak_from_this();
  peerState_ = peerConnection_->connectionState().listen([weak](wr::PeerConnectionState state) {
    if (auto self = weak.lock()) self->onPeerState(state);
  });
  subscribe(CoreMessageType::rtc);
}

// A lost link keeps peerConnection_ and the unit's id, so the same connection can come back to
// connected. newState leaves isPeerConnecting_ as it was.
void MasterSubject::onPeerState(wr::PeerConnectionState state) {
  Logger::debug(LogType::webrtc, std::string("Peer connection changed state to ") + wr::name(state));
  switch (state) {
    case wr::PeerConnectionState::closed:
    case wr::PeerConnectionState::failed:
    case wr::PeerConnectionState::disconnected:
      connectionStatus_.set(ConnectionStatus::disconnected);
      isPeerConnecting_.set(false);
      break;
    case wr::PeerConnectionState::newState: connectionStatus_.set(ConnectionStatus::connecting); break;
    case wr::PeerConnectionState::connecting:
      connectionStatus_.set(ConnectionStatus::connecting);
      isPeerConnecting_.set(true);
      break;
    case wr::PeerConnectionState::connected:
      connectionStatus_.set(ConnectionStatus::connected);
      isPeerConnecting_.set(false);
      connectionDidConnect();
      break;
  }
}

// connectionStatus_ must already be connected, as onPeerState() sees to, or each switch would
// return early. Listening is turned on whatever was asked before; the other three repeat their
// last request.
void MasterSubject::connectionDidConnect() {
  startListening(true);
  startWatchingVideo(pendingWatchVideo_);
  startTalking(pendingTalk_);
  startSendingVideo(pendingSendVideo_);
}

// With the listener cancelled, stop() no longer reports through onPeerState(), so the states are
// set by hand. The pending switches survive for the next link, and the rtc subscription stays, so
// a new rtc message can start one.
void MasterSubject::stopPeerConnection() {
  slaveDeviceId_.set(std::nullopt);
  peerState_.cancel();
  if (auto peer = std::exchange(peerConnection_, nullptr)) peer->stop();
  connectionStatus_.set(ConnectionStatus::disconnected);
  isPeerConnecting_.set(false);
  isListening_.set(false);
  isWatchingVideo_.set(false);
}

// disposed_ goes first, so that messages and link requests arriving during the teardown are turned
// away. The peer listener is cancelled before close(), or it could write to observables already
// closed, and the peer is stopped before the renderers it was given are disposed.
void MasterSubject::dispose() {
  if (disposed_) return;
  disposed_ = true;
  closeObservables();
  peerState_.cancel();
  if (auto peer = std::exchange(peerConnection_, nullptr)) {
    peer->close();
    peer->stop();
  }
  if (remoteRenderer_) remoteRenderer_->dispose();
  if (localRenderer_) localRenderer_->dispose();
  brokerState_.cancel();
  if (messenger_) {
    const std::weak_ptr<const void> self(weak_from_this());
    for (auto type : {CoreMessageType::status, CoreMessageType::info, CoreMessageType::rtc}) {
      messenger_->unsubscribe(type, self);
    }
  }
  cancelAllSubscriptions();
}

// ---- Media switches -------------------------------------------------------------------------------

namespace {
bool isConnected(const Observable<ConnectionStatus>& status) { return status.value() == ConnectionStatus::connected; }
}  // namespace

void MasterSubject::startListening(bool on) {
  if (!isConnected(connectionStatus_)) return;  // switched on anyway when the link connects
  isListening_.set(on);
  sendControl(ControlMessageSubtype::audio, EnableData{.enable = on});
}

// Each request is remembered, so that a link that connects again restores what was asked last.
void MasterSubject::startWatchingVideo(bool on) {
  pendingWatchVideo_ = on;
  if (!isConnected(connectionStatus_)) return;
  isWatchingVideo_.set(on);
  sendControl(ControlMessageSubtype::video, EnableData{.enable = on});
}

// Sends no control message: the change is made on this side of the link, in the peer connection's
// audio.
void MasterSubject::startTalking(bool on) {
  pendingTalk_ = on;
  if (!isConnected(connectionStatus_)) return;
  isTalking_.set(on);
  if (peerConnection_) peerConnection_->setSendingAudioEnabled(on);
}

void MasterSubject::startSendingVideo(bool on) {
  const auto& speak = speakData_.value().value_or(std::nullopt);
  // The refusal comes before the request is stored, so a refused request is not kept for the next
  // link. Switching off is not refused.
  if (on && speak && speak->isActive && speak->deviceId != ownDeviceId_) return;  // another station talks
  pendingSendVideo_ = on;
  if (!isConnected(connectionStatus_)) return;
  isSendingVideo_.set(on);
  sendControl(ControlMessageSubtype::speakVideo, EnableData{.enable = on});
  if (peerConnection_) peerConnection_->setSendingVideoEnabled(on);
}

}  // namespace quilo
