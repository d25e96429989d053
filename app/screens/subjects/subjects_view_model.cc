/*
 * Loads the group's babies for the page, tracks which are ticked and asks for a child unit when a
 * ticked baby has none. Calls from the page, push messages and discoverer updates all reload
 * through loadSubjects, which publishes into subjects_ for observers to pick up. Failures from
 * loading, device lookup and deletion meet in fail, which logs them and hands them to the page.
 * Each coroutine holds a shared pointer to the view model, so it must be owned by one, as create
 * arranges.
 */
#include "screens/subjects/subjects_view_model.h"

#include <algorithm>

#include "base/service_registry.h"
#include "core/discovery/device_discoverer.h"
#include "database/key_value_store.h"
#include "model/exceptions.h"
#include "network/image_loader.h"
#include "repository/device_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "service/notifications_service.h"
#include "usecase/error_handler.h"

namespace quilo {

namespace {
// A failure of the connection itself reads better as "no Internet" than as its raw text.
std::exception_ptr forUser(std::exception_ptr error) {
  // Rethrowing is how the type behind an exception_ptr is found out; the pointer must not be null.
  // Types derived from HttpClientError are caught here too.
  try {
    std::rethrow_exception(error);
  } catch (const HttpClientError&) {
    return std::make_exception_ptr(NoInternetException());
  } catch (...) {
    return error;
  }
}
}  // namespace

// The default argument of create, so the registry is read anew on each call that passes no
// dependencies.
SubjectsViewModel::Dependencies SubjectsViewModel::Dependencies::fromRegistry() {
  Dependencies d;
  d.user = getIfRegistered<UserRepository>();
  d.subjects = getIfRegistered<SubjectsRepository>();
  d.devices = getIfRegistered<DeviceRepository>();
  d.subjectsWithState = getIfRegistered<GetSubjectsWithStateUseCase>();
  d.discoverer = getIfRegistered<DeviceDiscoverer>();
  d.store = getIfRegistered<KeyValueStore>();
  d.notifications = getIfRegistered<NotificationsService>();
  d.images = getIfRegistered<ImageLoader>();
  return d;
}

// weak_from_this is empty until a shared_ptr owns the object, so subscribing has to wait until
// after construction. The constructor is private, which is why make_shared cannot be used.
std::shared_ptr<SubjectsViewModel> SubjectsViewModel::create(Dependencies dependencies) {
  auto viewModel = std::shared_ptr<SubjectsViewModel>(new SubjectsViewModel(std::move(dependencies)));
  viewModel->subscribe();
  return viewModel;
}

void SubjectsViewModel::subscribe() {
  std::weak_ptr<SubjectsViewModel> weak = weak_from_this();
  if (deps_.notifications) {
    // The handler holds a weak pointer, so the subscription does not keep a closed page alive.
    listen(deps_.notifications->fcmMessage(), [weak](const FcmMessage& message) {
      auto self = weak.lock();
      if (self && std::holds_alternative<fcm::SubjectChanged>(message)) spawn(self->loadSubjects(true));
    });
  }
  if (deps_.discoverer) {
    // A replayed update is old news: the page loads at its start anyway.
    auto updates = deps_.discoverer->updates();
    // Behind a pointer because the lambda is not mutable. With a value already present, the first
    // call flips the flag and returns, and the second reloads; with none, the first call reloads.
    auto replayed = std::make_shared<bool>(updates.hasValue());
    listen(updates, [weak, replayed](const Unit&) {
      if (std::exchange(*replayed, false)) return;
      if (auto self = weak.lock()) spawn(self->loadSubjects(true, false, false));
    });
  }
}

void SubjectsViewModel::fail(const std::string& what, std::exception_ptr error) {
  // The text is taken before the move below empties the pointer.
  Logger::error(LogType::flow, what + errorText(error));
  pushError(std::move(error));
}

Task<void> SubjectsViewModel::load(std::vector<std::string> initialSelectedIds) {
  auto self = shared_from_this();
  // Built once per page start; later reloads keep these headers.
  imageHeaders_ = imageRequestHeaders(deps_.store ? deps_.store->getString("accessToken") : std::nullopt);
  auto loading = loadSubjects(false);
  co_await loading;
  for (auto& id : initialSelectedIds) {
    // Passing true skips the offer of child units, so opening the page with babies already chosen
    // raises no question.
    auto selecting = changeSelection(std::move(id), true);
    co_await selecting;
  }
}

Task<void> SubjectsViewModel::loadSubjects(bool forceRefresh, bool forceImageRefresh, bool showLoader) {
  auto self = shared_from_this();
  if (!deps_.user || !deps_.subjectsWithState) co_return;  // started without its services (a partial set-up)
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  // Returns before the loader is switched on, so there is nothing to switch off.
  if (group.isFailure()) co_return fail("Unable to load subjects: ", group.exception());
  if (showLoader) setLoading(true);
  // The old list goes before the fetch, so a failed image refresh does not bring it back; without
  // this flag a failure leaves the previous list standing.
  if (forceImageRefresh) subjects_.set({});
  auto loading = deps_.subjectsWithState->execute(forceRefresh);
  auto result = co_await loading;
  if (result.isFailure()) {
    fail("Unable to load subjects: ", result.exception());
  } else {
    subjects_.set(result.value());
  }
  setLoading(false);
}

bool SubjectsViewModel::isSelected(const std::string& subjectId) const {
  // The list starts out empty rather than unset, so it can be dereferenced before anything was
  // ticked.
  const auto& selected = *selectedIds_.value();
  return std::find(selected.begin(), selected.end(), subjectId) != selected.end();
}

Task<void> SubjectsViewModel::changeSelection(std::string subjectId, bool initialSelection) {
  auto self = shared_from_this();
  // A second call for the same baby unticks it, with no question about devices.
  if (isSelected(subjectId)) {
    auto selected = *selectedIds_.value();
    std::erase(selected, subjectId);
    co_return selectedIds_.set(std::move(selected));
  }
  // Only a tick by the user, for a baby without a child unit, leads to the offer. The coroutine
  // may suspend there, so the selection is read again afterwards instead of being kept from
  // before.
  if (!initialSelection && deps_.discoverer && !deps_.discoverer->getSlaveDevice(subjectId)) {
    auto offering = offerDevices(subjectId);
    if (!co_await offering) co_return;
  }
  if (isSelected(subjectId)) co_return;  // ticked twice while the devices loaded
  auto selected = *selectedIds_.value();
  selected.push_back(std::move(subjectId));
  selectedIds_.set(std::move(selected));
}

Task<bool> SubjectsViewModel::offerDevices(std::string subjectId) {
  auto self = shared_from_this();
  auto groupLoading = deps_.user->getGroupId();
  auto group = co_await groupLoading;
  if (group.isFailure()) {
    fail("Unable to load devices: ", group.exception());
    co_return false;
  }
  auto devicesLoading = deps_.devices->getDevices(group.value(), false);
  auto devices = co_await devicesLoading;
  if (devices.isFailure()) {
    fail("Unable to load devices: ", devices.exception());
    // Unlike an unknown group, a failed device list does not stop the selection: the error is
    // shown and the baby is ticked all the same.
    co_return true;
  }
  std::vector<DeviceResponse> known;
  for (const auto& device : devices.value())
    if (deps_.discoverer->getDevice(device.uuid)) known.push_back(device);
  // The conditional yields a temporary copy, kept alive by the reference, so the iterator found
  // below stays valid whatever happens to subjects_.
  const auto& list = subjects_.value() ? *subjects_.value() : std::vector<SubjectWithState>{};
  auto subject = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == subjectId; });
  // With no discovered device, or a baby no longer listed, no question is asked and the selection
  // still goes on.
  if (!known.empty() && subject != list.end()) selectDevice_.emit(SelectDevice{*subject, std::move(known)});
  co_return true;
}

void SubjectsViewModel::callToMonitor(const std::string& subjectId, const std::string& deviceId) {
  if (deps_.discoverer) deps_.discoverer->callToMonitor(subjectId, deviceId);
}

Task<void> SubjectsViewModel::deleteSubject(std::string subjectId) {
  auto self = shared_from_this();
  setLoading(true);
  auto deleting = deps_.subjects->deleteSubject(subjectId);
  auto result = co_await deleting;
  if (result.isFailure()) {
    // The connection error is swapped before fail sees it, so the log carries the replacement as
    // well.
    fail("Unable to delete subject: ", forUser(result.exception()));
  } else {
    // The list is fetched again rather than edited here, so it shows what the repository now
    // holds.
    auto reloading = loadSubjects(true);
    co_await reloading;
  }
  // Needed even after a reload, since loadSubjects can return early without touching the loader.
  setLoading(false);
}

void SubjectsViewModel::dispose() {
  // Subscriptions end first, so that no later message starts a reload against closed observables.
  cancelAllSubscriptions();
  subjects_.close();
  selectedIds_.close();
  selectDevice_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
