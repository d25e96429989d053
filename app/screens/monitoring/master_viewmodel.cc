/*
 * Keeps the list of monitored babies and the selected one, and derives the screen layout again
 * whenever either changes. Creation has two steps, construction and then load, because the
 * callbacks that load registers need a weak pointer to an object already owned by a shared one.
 * Those callbacks do nothing once the object has gone, while the coroutines hold it alive until
 * they finish. List edits work on a copy and set it back, which is what triggers the new layout.
 * After dispose the streams are closed and refusals are dropped.
 */
#include "screens/monitoring/master_viewmodel.h"

#include <algorithm>
#include <variant>

#include "base/service_registry.h"
#include "core/discovery/device_discoverer.h"
#include "database/key_value_store.h"
#include "network/api_client.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "service/notifications_service.h"
#include "usecase/error_handler.h"

namespace quilo {

// Each of these pointers may be null, and the methods below test it before use.
MasterViewmodel::Dependencies MasterViewmodel::Dependencies::fromRegistry() {
  return Dependencies{getIfRegistered<UserRepository>(), getIfRegistered<SubjectsRepository>(),
                      getIfRegistered<DeviceDiscoverer>(), getIfRegistered<NotificationsService>(),
                      getIfRegistered<KeyValueStore>()};
}

MasterViewmodel::MasterViewmodel(std::vector<ApiSubject> subjects, Dependencies dependencies)
    : deps_(std::move(dependencies)), subjects_(std::move(subjects)) {}

// Covers an owner that never called dispose. A virtual call in a destructor runs this class's own
// version, not that of a derived class.
MasterViewmodel::~MasterViewmodel() {
  if (!disposed_) dispose();
}

std::shared_ptr<MasterViewmodel> MasterViewmodel::create(std::vector<ApiSubject> subjects, Dependencies dependencies) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<MasterViewmodel> viewModel(new MasterViewmodel(std::move(subjects), std::move(dependencies)));
  // Must follow the line above: before a shared pointer owns the object, weak_from_this is empty
  // and each callback would silently do nothing.
  viewModel->load();
  return viewModel;
}

void MasterViewmodel::load() {
  std::weak_ptr<MasterViewmodel> weak = weak_from_this();
  // The delivered value is ignored because the layout depends on both observables;
  // publishScreenState reads them afresh.
  auto recompute = [weak](const auto&) {
    if (auto self = weak.lock()) self->publishScreenState();
  };
  listen(subjects_, recompute);
  listen(selected_, recompute);

  if (deps_.preferences) {
    // Read once, at load; without a stored token the headers stay empty.
    if (auto token = deps_.preferences->getString("accessToken")) {
      headers_ = {{"Authorization", createBearerAccessToken(*token)}};
    }
  }
  if (deps_.discoverer) {
    deps_.discoverer->setMonitoringRejectedCallback([weak](MonitoringRejectionReason reason) {
      if (auto self = weak.lock()) self->onMonitoringRejected(reason);
    });
  }
  if (deps_.notifications) {
    listen(deps_.notifications->fcmMessage(), [weak](const FcmMessage& message) {
      auto self = weak.lock();
      if (!self) return;
      if (std::holds_alternative<fcm::SubjectChanged>(message)) spawn(self->reloadSubjects());
      if (std::holds_alternative<fcm::GroupChanged>(message) && self->deps_.user) {
        // The repository is passed as a parameter so that the coroutine's frame owns it while the
        // request runs.
        spawn(
            [](std::shared_ptr<UserRepository> user) -> Task<void> { co_await user->getUser(true); }(self->deps_.user));
      }
    });
  }
}

void MasterViewmodel::publishScreenState() {
  // Asks whether a selection was ever set, not whether a baby is selected: an explicit "none" is a
  // value too and passes on to the layout.
  if (!subjects_.value() || !selected_.value()) return;
  screenState_.set(screenStateFor(*subjects_.value(), *selected_.value()));
}

void MasterViewmodel::selectSubject(std::optional<ApiSubject> subject) { selected_.set(std::move(subject)); }

// An id that is not being monitored leaves the selection as it is.
void MasterViewmodel::selectSubjectWithId(const std::string& subjectId) {
  const auto list = currentSubjects();
  auto it = std::find_if(list.begin(), list.end(), [&](const ApiSubject& s) { return s.uuid == subjectId; });
  if (it != list.end()) selectSubject(*it);
}

void MasterViewmodel::removeSubject(const ApiSubject& subject) {
  auto list = currentSubjects();
  auto it = std::find_if(list.begin(), list.end(), [&](const ApiSubject& s) { return s.uuid == subject.uuid; });
  // Returning before the set spares the listeners an update when nothing was removed.
  if (it == list.end()) return;
  list.erase(it);
  subjects_.set(std::move(list));
}

void MasterViewmodel::onMonitoringRejected(MonitoringRejectionReason reason) {
  if (!disposed_) rejectedMonitoring_.emit(reason);
}

Task<void> MasterViewmodel::addSubjects(std::vector<std::string> subjectIds) {
  // Holds the view-model across the awaits below, where the caller may let go of it.
  auto self = shared_from_this();
  if (!deps_.user || !deps_.subjects) co_return;
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  if (group.isFailure()) {
    Logger::error(LogType::flow, "addSubjects failed: " + errorText(group.exception()));
    pushError(group.exception());
    co_return;
  }
  auto loading = deps_.subjects->getSubjects(group.value(), false);
  auto known = co_await loading;
  if (known.isFailure()) {
    Logger::error(LogType::flow, "Unable to add subjects due to: " + errorText(known.exception()));
    pushError(known.exception());
    co_return;
  }
  for (const auto& id : subjectIds) {
    const auto& all = known.value();
    auto it = std::find_if(all.begin(), all.end(), [&](const ApiSubject& s) { return s.uuid == id; });
    if (it == all.end()) continue;
    // Read again in each round, as the previous set replaced the list. For ids a, x, b with x
    // unknown, the list is set twice, first with a appended and then with b.
    auto list = currentSubjects();
    list.push_back(*it);
    subjects_.set(std::move(list));
  }
}

Task<void> MasterViewmodel::reloadSubjects() {
  auto self = shared_from_this();
  if (!deps_.user || !deps_.subjects) co_return;
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  if (group.isFailure()) {
    Logger::error(LogType::flow, "_reloadSubjects failed: " + errorText(group.exception()));
    pushError(group.exception());
    co_return;
  }
  auto loading = deps_.subjects->getSubjects(group.value(), true);
  auto fresh = co_await loading;
  if (fresh.isFailure()) {
    Logger::error(LogType::flow, "_reloadSubjects failed: " + errorText(fresh.exception()));
    // The list on screen stays as it was when the fetch fails.
    co_return;
  }
  // Read after both awaits, so babies added or removed while the requests ran are taken into
  // account.
  const auto monitored = currentSubjects();
  std::vector<ApiSubject> kept;
  for (const auto& subject : fresh.value()) {
    auto same = [&](const ApiSubject& s) { return s.uuid == subject.uuid; };
    // The fresh record is kept, in the backend's order. With A and B monitored and B and C
    // returned, the result is the new B alone: A is dropped and C is not added.
    if (std::any_of(monitored.begin(), monitored.end(), same)) kept.push_back(subject);
  }
  subjects_.set(std::move(kept));
}

void MasterViewmodel::dispose() {
  if (disposed_) return;
  // Set before anything closes, so that a second call returns at once and a refusal arriving from
  // now on is not emitted into a closed channel.
  disposed_ = true;
  subjects_.close();
  selected_.close();
  screenState_.close();
  rejectedMonitoring_.close();
  // The discoverer is shared and may outlive this object, so it must not keep the callback.
  if (deps_.discoverer) deps_.discoverer->setMonitoringRejectedCallback(nullptr);
  cancelAllSubscriptions();
  BaseViewModel::dispose();
}

}  // namespace quilo
