/*
 * Connects the home screen to the repositories: it loads what the screen needs at the start, and
 * turns a request to monitor into an event that names the next step. load() spawns independent
 * tasks; one of them hands the broker settings to the discoverer, which startMonitoringAsPu()
 * later asks which devices it knows. Results leave through homeEvent_ and pairedDeviceName_, and
 * errors for the user through pushError(). The coroutines hold a shared_ptr to their own object
 * while they wait, so the object has to come from create(). dispose() ends the outputs and the
 * subscriptions.
 */
#include "screens/home/home_viewmodel.h"

#include <algorithm>

#include "base/service_registry.h"
#include "core/discovery/device_discoverer.h"
#include "core/mqtt/mqtt_settings.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "repository/device_repository.h"
#include "repository/server_settings_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "service/notifications_service.h"
#include "usecase/account_use_cases.h"
#include "usecase/error_handler.h"
#include "usecase/login_state.h"

namespace quilo {

// A service that is not registered leaves its field empty. The two use cases are wrapped in
// functions that keep them alive; without them the functions stay empty, which logout() tests
// before each call.
HomeViewmodel::Dependencies HomeViewmodel::Dependencies::fromRegistry() {
  Dependencies d;
  d.user = getIfRegistered<UserRepository>();
  d.subjects = getIfRegistered<SubjectsRepository>();
  d.devices = getIfRegistered<DeviceRepository>();
  d.serverSettings = getIfRegistered<ServerSettingsRepository>();
  d.mqttSettings = getIfRegistered<MqttSettingsRepository>();
  d.discoverer = getIfRegistered<DeviceDiscoverer>();
  d.notifications = getIfRegistered<NotificationsService>();
  if (auto logout = getIfRegistered<LogoutUseCase>()) d.logout = [logout] { return logout->execute(); };
  if (auto clean = getIfRegistered<CleanDataUseCase>()) d.cleanData = [clean] { return clean->execute(); };
  return d;
}

// The constructor is private, so make_shared cannot reach it. The object must be owned by a
// shared_ptr before load() or a coroutine runs, because shared_from_this() throws without an
// owner.
std::shared_ptr<HomeViewmodel> HomeViewmodel::create(Dependencies dependencies) {
  return std::shared_ptr<HomeViewmodel>(new HomeViewmodel(std::move(dependencies)));
}

void HomeViewmodel::fail(const std::string& what, std::exception_ptr error) {
  Logger::error(LogType::flow, what + errorText(error));
  pushError(error);
}

void HomeViewmodel::load() {
  // From home, a baby is a click away: the first link should not wait for the media engine.
  if (auto engine = webRtcEngine()) engine->prepare();
  spawn(loadSettings());
  // The repository is a parameter and not a capture: a coroutine keeps its parameters in its own
  // frame, while the captures die with the temporary lambda at the end of this statement.
  if (deps_.user)
    spawn([](std::shared_ptr<UserRepository> user) -> Task<void> { co_await user->getUser(true); }(deps_.user));
  spawn(loadPairedDeviceName());
  if (!deps_.notifications) return;
  // The listener holds only a weak pointer, so the subscription does not keep the view-model
  // alive; a message that comes after its end is ignored.
  std::weak_ptr<HomeViewmodel> weak = weak_from_this();
  listen(deps_.notifications->fcmMessage(), [weak](const FcmMessage& message) {
    auto self = weak.lock();
    if (!self) return;
    if (std::holds_alternative<fcm::GroupChanged>(message) && self->deps_.user) {
      spawn([](std::shared_ptr<UserRepository> user) -> Task<void> { co_await user->getUser(true); }(self->deps_.user));
    }
    if (std::holds_alternative<fcm::SubjectChanged>(message) && self->deps_.subjects) {
      self->deps_.subjects->clearCachedSubjects();
    }
  });
}

// The discoverer connects the broker and starts finding the group's child units.
Task<void> HomeViewmodel::loadSettings() {
  auto self = shared_from_this();
  // The three loads run in order because the broker settings need the group id. The first failure
  // skips the rest and leaves the discoverer's settings untouched; of the server settings only
  // success is checked here.
  auto work = [self]() -> Task<void> {
    auto groupLoading = self->deps_.user->getGroupId();
    auto group = co_await groupLoading;
    group.rethrowIfFailure();
    auto serverLoading = self->deps_.serverSettings->getSettings();
    auto server = co_await serverLoading;
    server.rethrowIfFailure();
    auto settingsLoading = self->deps_.mqttSettings->getMqttSettings(group.value());
    auto settings = co_await settingsLoading;
    self->deps_.discoverer->setSettings(settings);
  };
  auto loading = executeSafeAsync(work);
  auto result = co_await loading;
  if (result.isFailure()) fail("Load settings failed: ", result.exception());
}

Task<void> HomeViewmodel::loadPairedDeviceName(bool forceRefresh) {
  auto self = shared_from_this();
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  if (group.isFailure()) co_return fail("loadPairedDeviceName failed: ", group.exception());
  auto idLoading = deps_.devices->getDeviceId();
  auto ownId = co_await idLoading;
  // Without its own id the device cannot tell which of the two is the other one, so the last
  // published name stays and no error is shown.
  if (ownId.isFailure()) co_return;
  auto devicesLoading = deps_.devices->getDevices(group.value(), forceRefresh);
  auto devices = co_await devicesLoading;
  if (devices.isFailure()) co_return fail("_loadPairedDeviceName failed: ", devices.exception());
  std::optional<std::string> name;
  // A name exists only for a plain pair. With own id "a" and devices "a" and "b", the name of "b"
  // is published; with one device or three, name stays empty and clears what was shown before.
  if (devices.value().size() == 2) {
    for (const auto& device : devices.value())
      if (device.uuid != ownId.value()) name = device.name;
  }
  pairedDeviceName_.set(name);
}

Task<void> HomeViewmodel::devicePaired() {
  auto self = shared_from_this();
  auto loading = loadPairedDeviceName(true);
  co_await loading;
}

Task<void> HomeViewmodel::startMonitoringAsPu() {
  auto self = shared_from_this();
  setLoading(true);
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  if (group.isFailure()) {
    setLoading(false);
    co_return fail("startMonitoringAsPu failed: ", group.exception());
  }
  auto subjectsLoading = deps_.subjects->getSubjects(group.value(), false);
  auto subjects = co_await subjectsLoading;
  if (subjects.isFailure()) {
    setLoading(false);
    co_return pushError(subjects.exception());
  }
  // No subject at all and two or more take the same way: the user has to choose, and the devices
  // are not looked at.
  if (subjects.value().size() != 1) {
    setLoading(false);
    co_return homeEvent_.emit(home_event::SelectSubjects{});
  }
  const auto subject = subjects.value().front();
  // A child unit that the discoverer already has for this subject settles the choice, so the
  // device list is not loaded.
  if (deps_.discoverer->getSlaveDevice(subject.uuid)) {
    setLoading(false);
    co_return homeEvent_.emit(home_event::StartMonitoringSingle{subject});
  }
  auto devicesLoading = deps_.devices->getDevices(group.value(), false);
  auto devices = co_await devicesLoading;
  setLoading(false);
  if (devices.isFailure()) co_return pushError(devices.exception());
  std::vector<DeviceResponse> known;
  for (const auto& device : devices.value())
    if (deps_.discoverer->getDevice(device.uuid)) known.push_back(device);
  // The second test counts the group's whole list, not the known devices. With three devices of
  // which one is known, SelectDevice still goes out with that one entry; with none known, or a
  // group of one device, monitoring starts directly.
  if (known.empty() || devices.value().size() == 1)
    co_return homeEvent_.emit(home_event::StartMonitoringSingle{subject});
  homeEvent_.emit(home_event::SelectDevice{subject, known});
}

// The ids are taken by value because they are read after two suspensions, when the caller's vector
// may be gone.
Task<void> HomeViewmodel::startMonitoringSubjects(std::vector<std::string> subjectIds) {
  auto self = shared_from_this();
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  if (group.isFailure()) co_return fail("startMonitoringSubjects failed: ", group.exception());
  auto subjectsLoading = deps_.subjects->getSubjects(group.value(), false);
  auto subjects = co_await subjectsLoading;
  if (subjects.isFailure()) co_return fail("Unable to get subjects: ", subjects.exception());
  std::vector<ApiSubject> chosen;
  for (const auto& id : subjectIds) {
    const auto& all = subjects.value();
    // The result follows the order of subjectIds, and an id without a matching subject is dropped.
    // Two ids with one match therefore end as StartMonitoringSingle, and no match at all emits
    // nothing.
    auto it = std::find_if(all.begin(), all.end(), [&](const ApiSubject& s) { return s.uuid == id; });
    if (it != all.end()) chosen.push_back(*it);
  }
  if (chosen.empty()) co_return;
  if (chosen.size() == 1) co_return homeEvent_.emit(home_event::StartMonitoringSingle{chosen.front()});
  homeEvent_.emit(home_event::StartMonitoringMulti{chosen});
}

void HomeViewmodel::callMonitorOnDevice(const std::string& deviceId, const std::string& subjectId) {
  // The discoverer takes the subject first and the device second, the reverse of this method's own
  // order; both are strings, so the compiler would not notice a swap.
  if (deps_.discoverer) deps_.discoverer->callToMonitor(subjectId, deviceId);
}

// Never stops on a failure: the user ends on the sign-in choices whatever the backend says.
Task<void> HomeViewmodel::logout() {
  auto self = shared_from_this();
  setLoading(true);
  if (deps_.logout) {
    auto loggingOut = deps_.logout();
    auto result = co_await loggingOut;
    // Failures here and in the cleaning below are only logged, not pushed to the user, and the
    // next step runs all the same.
    if (result.isFailure()) Logger::error(LogType::flow, "Logout failed: " + errorText(result.exception()));
  }
  if (deps_.cleanData) {
    auto cleaning = deps_.cleanData();
    auto result = co_await cleaning;
    if (result.isFailure()) Logger::error(LogType::flow, "Clean data failed: " + errorText(result.exception()));
  }
  setLoading(false);
  // The shared login state is already false when the Logout event goes out, so a listener that
  // reads it sees the new state.
  LoginState::instance().setLoggedIn(false);
  homeEvent_.emit(home_event::Logout{});
}

void HomeViewmodel::dispose() {
  // The outputs close first, then the subscriptions that could still call in are cancelled, and
  // the base class finishes last.
  homeEvent_.close();
  pairedDeviceName_.close();
  cancelAllSubscriptions();
  BaseViewModel::dispose();
}

}  // namespace quilo
