// The babies page: the group's babies with their state, the selection of the picker, deletion,
// and the choice of a child unit for a baby that none films yet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/task.h"
#include "model/device/device_response.h"
#include "network/http_client.h"
#include "usecase/state_use_cases.h"

namespace quilo {

class DeviceDiscoverer;
class DeviceRepository;
class ImageLoader;
class KeyValueStore;
class NotificationsService;
class SubjectsRepository;
class UserRepository;

// Ask which child unit shall start monitoring the baby.
struct SelectDevice {
  SubjectWithState subject;
  std::vector<DeviceResponse> devices;
};

class SubjectsViewModel : public BaseViewModel,
                          public AutoCancelSubscriptionMixin,
                          public std::enable_shared_from_this<SubjectsViewModel> {
 public:
  struct Dependencies {
    std::shared_ptr<UserRepository> user;
    std::shared_ptr<SubjectsRepository> subjects;
    std::shared_ptr<DeviceRepository> devices;
    std::shared_ptr<GetSubjectsWithStateUseCase> subjectsWithState;
    std::shared_ptr<DeviceDiscoverer> discoverer;
    std::shared_ptr<KeyValueStore> store;
    std::shared_ptr<NotificationsService> notifications;
    std::shared_ptr<ImageLoader> images;
    static Dependencies fromRegistry();
  };
  // Subscribes to baby changes and to the discoverer's updates, which reload the list.
  static std::shared_ptr<SubjectsViewModel> create(Dependencies dependencies = Dependencies::fromRegistry());

  const Observable<std::vector<SubjectWithState>>& subjects() const { return subjects_; }
  const Observable<std::vector<std::string>>& selectedIds() const { return selectedIds_; }
  const EventChannel<SelectDevice>& selectDevice() const { return selectDevice_; }
  const Headers& imageHeaders() const { return imageHeaders_; }
  const std::shared_ptr<ImageLoader>& images() const { return deps_.images; }

  // The page's start: the babies, then the initial selections.
  Task<void> load(std::vector<std::string> initialSelectedIds);
  Task<void> loadSubjects(bool forceRefresh, bool forceImageRefresh = false, bool showLoader = true);
  Task<void> changeSelection(std::string subjectId, bool initialSelection);
  Task<void> deleteSubject(std::string subjectId);
  void callToMonitor(const std::string& subjectId, const std::string& deviceId);
  bool isSelected(const std::string& subjectId) const;
  void dispose() override;

 private:
  explicit SubjectsViewModel(Dependencies dependencies) : deps_(std::move(dependencies)) {}
  void subscribe();
  // False when the selection must not go on (the group is unknown).
  Task<bool> offerDevices(std::string subjectId);
  void fail(const std::string& what, std::exception_ptr error);

  Dependencies deps_;
  Observable<std::vector<SubjectWithState>> subjects_;
  Observable<std::vector<std::string>> selectedIds_{std::vector<std::string>{}};
  EventChannel<SelectDevice> selectDevice_;
  Headers imageHeaders_;
};

}  // namespace quilo
