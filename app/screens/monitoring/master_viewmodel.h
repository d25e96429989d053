// A monitoring session's view-model: the monitored babies, which one is shown full-screen, the
// layout that follows, and the refusals that child units send back.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/task.h"
#include "model/monitoring/monitoring_states.h"
#include "model/mqtt/subtypes/discovery_device_data.h"
#include "model/subject/api_subject.h"

namespace quilo {

class DeviceDiscoverer;
class KeyValueStore;
class NotificationsService;
class SubjectsRepository;
class UserRepository;

enum class MasterGridMenuItem { addNewSubject, stopAllMonitoring };
enum class MasterSubjectMenuItem { settings, notifications };

class MasterViewmodel : public BaseViewModel,
                        public AutoCancelSubscriptionMixin,
                        public std::enable_shared_from_this<MasterViewmodel> {
 public:
  struct Dependencies {
    std::shared_ptr<UserRepository> user;
    std::shared_ptr<SubjectsRepository> subjects;
    std::shared_ptr<DeviceDiscoverer> discoverer;
    std::shared_ptr<NotificationsService> notifications;
    std::shared_ptr<KeyValueStore> preferences;
    static Dependencies fromRegistry();
  };

  static std::shared_ptr<MasterViewmodel> create(std::vector<ApiSubject> subjects,
                                                 Dependencies dependencies = Dependencies::fromRegistry());
  ~MasterViewmodel() override;

  const Observable<std::vector<ApiSubject>>& subjects() const { return subjects_; }
  std::vector<ApiSubject> currentSubjects() const { return subjects_.value().value_or(std::vector<ApiSubject>{}); }
  std::size_t subjectCount() const { return currentSubjects().size(); }
  const Observable<std::optional<ApiSubject>>& selectedSubject() const { return selected_; }
  const Observable<ScreenState>& screenState() const { return screenState_; }
  const EventChannel<MonitoringRejectionReason>& rejectedMonitoring() const { return rejectedMonitoring_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }

  void selectSubject(std::optional<ApiSubject> subject);
  void selectSubjectWithId(const std::string& subjectId);
  // Appends the babies with these identifiers, in order; unknown ones are skipped.
  Task<void> addSubjects(std::vector<std::string> subjectIds);
  // Removes the baby (matched by identifier, so a refreshed record still matches).
  void removeSubject(const ApiSubject& subject);
  void onMonitoringRejected(MonitoringRejectionReason reason);
  // The monitored babies again from the backend, keeping only those it still knows.
  Task<void> reloadSubjects();

  void dispose() override;

 private:
  MasterViewmodel(std::vector<ApiSubject> subjects, Dependencies dependencies);
  void load();
  void publishScreenState();

  Dependencies deps_;
  Observable<std::vector<ApiSubject>> subjects_;
  Observable<std::optional<ApiSubject>> selected_{std::nullopt};
  Observable<ScreenState> screenState_;
  EventChannel<MonitoringRejectionReason> rejectedMonitoring_;
  std::map<std::string, std::string> headers_;
  bool disposed_ = false;
};

}  // namespace quilo
