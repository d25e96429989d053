/*
 * Runs one baby's monitoring on top of a MasterSubject. create() builds the object and calls
 * start(), which sets up the timers and listeners and spawns load(); load() hands the broker
 * settings to the master subject and then follows the slave device's id to learn its capabilities.
 * The video, talk and mute switches record the wish in an observable and pass it to the master
 * subject, while publishUiState() joins the master's states and the video state into one value for
 * the views. Timers and listeners hold weak pointers, and the loading steps test disposed_ after
 * each wait, so late results are dropped.
 */
#include "screens/monitoring/subject_viewmodel.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <vector>

#include "base/service_registry.h"
#include "core/discovery/device_discoverer.h"
#include "core/mqtt/mqtt_settings.h"
#include "database/key_value_store.h"
#include "extensions/duration_extensions.h"
#include "repository/device_repository.h"
#include "repository/notifications_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {
// A part counts only when from_chars consumes all of it: "1.10.0" gives {1, 10, 0}, while "1..0",
// "1.0." and "1.0-beta" give nullopt.
std::optional<std::vector<long>> versionNumbers(const std::string& text) {
  std::vector<long> parts;
  std::size_t start = 0;
  while (true) {
    // find() returns npos once no dot is left; min() turns that into the end of the text, so the
    // last part is parsed like the others and then ends the loop.
    const auto end = std::min(text.find('.', start), text.size());
    long value = 0;
    const auto* first = text.data() + start;
    const auto* last = text.data() + end;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || ptr != last) return std::nullopt;
    parts.push_back(value);
    if (end == text.size()) return parts;
    start = end + 1;
  }
}
}  // namespace

bool isAtLeastVersion(const std::optional<std::string>& version, const std::string& minimum) {
  if (!version) return false;
  auto have = versionNumbers(*version);
  auto need = versionNumbers(minimum);
  if (!have || !need || have->size() < need->size()) return false;
  for (std::size_t i = 0; i < need->size(); ++i) {
    if ((*have)[i] != (*need)[i]) return (*have)[i] > (*need)[i];
  }
  return true;
}

// Leaves provider null and the periods at their defaults. All the services except preferences are
// tested for null before use here, and the work that needs a missing one is skipped.
SubjectViewmodel::Dependencies SubjectViewmodel::Dependencies::fromRegistry() {
  Dependencies d;
  d.user = getIfRegistered<UserRepository>();
  d.mqttSettings = getIfRegistered<MqttSettingsRepository>();
  d.discoverer = getIfRegistered<DeviceDiscoverer>();
  d.devices = getIfRegistered<DeviceRepository>();
  d.notifications = getIfRegistered<SubjectNotificationsRepository>();
  d.preferences = getIfRegistered<KeyValueStore>();
  return d;
}

SubjectViewmodel::SubjectViewmodel(std::string subjectId, Dependencies dependencies)
    : subjectId_(std::move(subjectId)), deps_(std::move(dependencies)) {}

SubjectViewmodel::~SubjectViewmodel() {
  if (!disposed_) dispose();
}

// The private constructor is out of make_shared's reach, hence the plain new. start() needs the
// finished shared_ptr, because weak_from_this() would be empty inside the constructor, and it
// dereferences masterSubject_, so that is set first.
std::shared_ptr<SubjectViewmodel> SubjectViewmodel::create(std::string subjectId, Dependencies dependencies) {
  std::shared_ptr<SubjectViewmodel> viewModel(new SubjectViewmodel(std::move(subjectId), std::move(dependencies)));
  viewModel->masterSubject_ = MasterSubject::create(viewModel->deps_.preferences, viewModel->deps_.provider);
  viewModel->start();
  return viewModel;
}

void SubjectViewmodel::start() {
  std::weak_ptr<SubjectViewmodel> weak = weak_from_this();
  monitoringTimeMinutes_.set(formatDurationHoursMinutes(0));
  monitoringTimer_ = startPeriodicTimer(deps_.tick, [weak] {
    if (auto self = weak.lock()) self->tickMonitoringTime();
  });
  qualityTimer_ = startPeriodicTimer(deps_.qualityPeriod, [weak] {
    if (auto self = weak.lock()) self->sampleLinkQuality();
  });
  followActivity();
  const auto& subject = *masterSubject_;
  auto recompute = [weak](const auto&) {
    if (auto self = weak.lock()) self->publishUiState();
  };
  // Whichever of the four fires, publishUiState() reads them all afresh. It dereferences each
  // value, so all four must hold one by the first call.
  listen(subject.connectionStatus(), recompute);
  listen(subject.activeState(), recompute);
  listen(subject.isPeerConnecting(), recompute);
  listen(videoState_, recompute);
  spawn(load());
}

// A tick adds one second whatever deps_.tick is, so a shorter tick makes the time run faster. The
// hours-and-minutes text is set only when it differs, which spares its listeners the ticks in
// between.
void SubjectViewmodel::tickMonitoringTime() {
  const auto seconds = *monitoringTime_.value() + 1;
  monitoringTime_.set(seconds);
  auto text = formatDurationHoursMinutes(seconds);
  if (monitoringTimeMinutes_.value() != text) monitoringTimeMinutes_.set(std::move(text));
}

// The engine's figures compared with the previous look; while the link is down the mark shows
// unknown and the next link starts afresh.
void SubjectViewmodel::sampleLinkQuality() {
  const auto& pc = masterSubject_->peerConnection();
  const auto& status = masterSubject_->connectionStatus().value();
  if (!pc || !pc->engineConnection() || status != ConnectionStatus::connected) {
    qualityMeter_.reset();
    // Set only on a change, so a long outage does not repeat the same value at every look.
    if (linkQuality_.value() != LinkQuality{}) linkQuality_.set(LinkQuality{});
    return;
  }
  auto engine = pc->engineConnection();
  std::weak_ptr<SubjectViewmodel> weak = weak_from_this();
  // The figures come through a callback that may run after dispose() has closed the observables,
  // hence both the weak pointer and the flag.
  engine->getStats([weak, engine](const plugin_api::webrtc::LinkStatsReport& totals) {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    const auto pair = engine->selectedCandidatePair();
    // One relayed end makes the whole link count as relayed; without a selected pair it counts as
    // direct.
    const bool relayed = pair && (pair->local.type == "relay" || pair->remote.type == "relay");
    self->linkQualitySampled(self->qualityMeter_.sample(totals, engine->receiveStats(), relayed,
                                                        *self->isVideoOn_.value(), std::chrono::steady_clock::now()));
  });
}

// Publishes each sample but logs at most one per qualityLogPeriod. An unknown grade returns before
// lastQualityLog_ moves, so it does not use up the period.
void SubjectViewmodel::linkQualitySampled(const LinkQuality& quality) {
  linkQuality_.set(quality);
  const auto now = std::chrono::steady_clock::now();
  if (quality.grade == LinkGrade::unknown || now - lastQualityLog_ < deps_.qualityLogPeriod) return;
  lastQualityLog_ = now;
  Logger::debug(LogType::webrtc, linkQualityLogLine(quality) + " (" + subjectId_ + ")");
}

// The activity timer counts how long the baby has been in its reported state: each change of
// state starts it again from zero.
void SubjectViewmodel::followActivity() {
  std::weak_ptr<SubjectViewmodel> weak = weak_from_this();
  auto last = std::make_shared<std::optional<ActiveState>>();
  listen(masterSubject_->activeState(), [weak, last](ActiveState state) {
    auto self = weak.lock();
    if (!self) return;
    // The first state received is only remembered and leaves the counter stopped at 0. For the
    // states A, A, B, the first A is stored, the second is ignored, and B resets the counter and
    // starts the timer.
    const bool replay = !last->has_value();
    if (!replay && **last == state) return;
    *last = state;
    if (replay) return;
    self->subjectActivityTime_.set(0);
    self->activityTimer_ = startPeriodicTimer(self->deps_.tick, [weak] {
      if (auto s = weak.lock()) s->subjectActivityTime_.set(*s->subjectActivityTime_.value() + 1);
    });
  });
}

// Reads the three switches as they stand, so a switch must set its own observable before calling
// this.
void SubjectViewmodel::publishVideoState() {
  videoState_.set(VideoState{*isVideoOn_.value(), *isTalking_.value(), *isTalkingWithVideo_.value()});
}

// subjectUiState_ starts without a value, so the first call publishes; later ones do so only when
// a field has changed.
void SubjectViewmodel::publishUiState() {
  const auto& subject = *masterSubject_;
  SubjectUiState state{*subject.connectionStatus().value(), *subject.activeState().value(), *videoState_.value(),
                       *subject.isPeerConnecting().value()};
  if (subjectUiState_.value() != state) subjectUiState_.set(state);
}

// ---- Background loading ---------------------------------------------------------------------------

Task<void> SubjectViewmodel::load() {
  // Keeps the object alive while the coroutine is suspended, since it uses the members after each
  // wait.
  auto self = shared_from_this();
  if (!deps_.user || !deps_.mqttSettings) co_return;
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  if (group.isFailure() || disposed_) co_return;
  // Stored before followSlaveDevice() runs, because loadCapabilities() asks for the devices of
  // this group.
  groupId_ = group.value();
  std::optional<MqttSettings> settings;
  // A failure is logged and leaves settings empty, so the check below ends the loading and loaded_
  // stays false.
  try {
    auto settingsLoading = deps_.mqttSettings->getSubjectMqttSettings(groupId_, subjectId_, DeviceRole::master);
    settings = co_await settingsLoading;
  } catch (const std::exception& e) {
    Logger::warning(LogType::subject, "Broker settings of subject " + subjectId_ + " not loaded: " + e.what());
  }
  if (!settings || disposed_) co_return;
  masterSubject_->setSettings(*settings);
  followSlaveDevice();
  // Repository and id are parameters rather than captures: by-value parameters are copied into the
  // coroutine frame, while captures would die with the temporary lambda.
  if (deps_.notifications)
    spawn([](auto repository, std::string id) -> Task<void> { co_await repository->subscribe(id); }(deps_.notifications,
                                                                                                    subjectId_));
  std::weak_ptr<SubjectViewmodel> weak = weak_from_this();
  // This object owns the master subject, so a strong pointer in the callback would make a cycle
  // that keeps both alive.
  masterSubject_->setDeviceIdForSubject([weak](const std::string& id) -> std::optional<std::string> {
    auto s = weak.lock();
    return s ? s->deviceIdForSubject(id) : std::nullopt;
  });
  loaded_ = true;
}

void SubjectViewmodel::followSlaveDevice() {
  std::weak_ptr<SubjectViewmodel> weak = weak_from_this();
  // Starts empty, so a missing id at first changes nothing. A repeated id loads once, but A, none,
  // A loads A twice, because the gap is remembered too.
  auto last = std::make_shared<std::optional<std::string>>();
  listen(masterSubject_->slaveDeviceId(), [weak, last](const std::optional<std::string>& id) {
    if (*last == id) return;
    *last = id;
    auto self = weak.lock();
    if (self && id) spawn(self->loadCapabilities(*id));
  });
}

Task<void> SubjectViewmodel::loadCapabilities(std::string deviceId) {
  auto self = shared_from_this();
  if (!deps_.devices) co_return;
  auto loading = deps_.devices->getDevices(groupId_, false);
  auto devices = co_await loading;
  if (devices.isFailure() || disposed_) co_return;
  const auto& list = devices.value();
  // Until the device is found and its capabilities are read, each exit leaves the master subject
  // with what it had.
  auto device = std::find_if(list.begin(), list.end(), [&](const DeviceResponse& d) { return d.uuid == deviceId; });
  if (device == list.end()) co_return;
  Capabilities capabilities;
  try {
    capabilities = device->capabilitiesObject();
  } catch (const std::exception& e) {
    Logger::warning(LogType::subject, "Capabilities of device " + deviceId + " unreadable: " + e.what());
    co_return;
  }
  masterSubject_->updateCapabilities(capabilities);
  // The core version comes from discovery, not from the repository's list. A device that is not
  // discovered has no version, which isAtLeastVersion() answers with false.
  const auto discovered = deps_.discoverer ? deps_.discoverer->getDevice(deviceId) : std::nullopt;
  masterSubject_->updateSupportsSaveMode(
      isAtLeastVersion(discovered ? discovered->coreVersion : std::nullopt, kSaveModeCoreVersion));
  masterSubject_->setCameras(capabilities.cameras);
}

std::optional<std::string> SubjectViewmodel::deviceIdForSubject(const std::string& subjectId) const {
  if (!deps_.discoverer) return std::nullopt;
  auto device = deps_.discoverer->getSlaveDevice(subjectId);
  return device ? std::optional(device->identifier) : std::nullopt;
}

// ---- Switches -------------------------------------------------------------------------------------

void SubjectViewmodel::switchVideoOn(bool on) {
  isVideoOn_.set(on);
  publishVideoState();
  masterSubject_->startWatchingVideo(on);
}

// The two flags are opposites: muting calls startListening(false). Muting is no part of
// VideoState, so nothing is published here.
void SubjectViewmodel::switchMute(bool muted) {
  isMuted_.set(muted);
  masterSubject_->startListening(!muted);
}

void SubjectViewmodel::switchTalk(bool on) {
  isTalking_.set(on);
  publishVideoState();
  masterSubject_->startTalking(on);
  // Ending the talk also ends the sent video, through its own switch, so the observable,
  // videoState_ and the master subject stay in step. Starting to talk leaves the video as it is.
  if (!on && *isTalkingWithVideo_.value()) switchTalkWithVideoOn(false);
}

void SubjectViewmodel::switchTalkWithVideoOn(bool on) {
  isTalkingWithVideo_.set(on);
  publishVideoState();
  masterSubject_->startSendingVideo(on);
}

void SubjectViewmodel::switchCamera() { masterSubject_->switchCamera(); }
void SubjectViewmodel::switchTorch(bool on) { masterSubject_->updateTorch(on ? 100 : 0); }
void SubjectViewmodel::switchMotionDetection(bool on) { masterSubject_->updateMotionDetection(on); }
void SubjectViewmodel::stopMonitoring() { masterSubject_->stopPeerConnection(); }

void SubjectViewmodel::dispose() {
  if (disposed_) return;
  // Set before the teardown, so a second call returns at once and late callbacks see it.
  disposed_ = true;
  // Runs even if load() ended before subscribing. The task works on its own copies, as this object
  // may be gone before it finishes.
  if (deps_.notifications)
    spawn([](auto repository, std::string id) -> Task<void> { co_await repository->unsubscribe(id); }(
                                                  deps_.notifications, subjectId_));
  // The timers stop before the observables close, because their ticks set them.
  activityTimer_.remove();
  monitoringTimer_.remove();
  qualityTimer_.remove();
  for (const auto* o : {&isVideoOn_, &isTalking_, &isTalkingWithVideo_, &isMuted_}) o->close();
  subjectActivityTime_.close();
  monitoringTime_.close();
  monitoringTimeMinutes_.close();
  videoState_.close();
  subjectUiState_.close();
  linkQuality_.close();
  masterSubject_->dispose();
  cancelAllSubscriptions();
  BaseViewModel::dispose();
}

}  // namespace quilo
