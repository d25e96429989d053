// The home screen's view-model: keeps the device discoverer fed with the group's broker settings,
// knows the paired device's name, and decides how monitoring starts from the parent-unit card.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "model/device/device_response.h"
#include "model/subject/api_subject.h"

namespace quilo {

class DeviceDiscoverer;
class DeviceRepository;
class MqttSettingsRepository;
class NotificationsService;
class ServerSettingsRepository;
class SubjectsRepository;
class UserRepository;

namespace home_event {
struct Logout {
  bool operator==(const Logout&) const = default;
};
struct SelectDevice {
  ApiSubject subject;
  std::vector<DeviceResponse> devices;
  bool operator==(const SelectDevice&) const = default;
};
struct SelectSubjects {
  bool operator==(const SelectSubjects&) const = default;
};
struct StartMonitoringMulti {
  std::vector<ApiSubject> subjects;
  bool operator==(const StartMonitoringMulti&) const = default;
};
struct StartMonitoringSingle {
  ApiSubject subject;
  bool operator==(const StartMonitoringSingle&) const = default;
};
}  // namespace home_event

using HomeEvent = std::variant<home_event::Logout, home_event::SelectDevice, home_event::SelectSubjects,
                               home_event::StartMonitoringMulti, home_event::StartMonitoringSingle>;

class HomeViewmodel : public BaseViewModel,
                      public AutoCancelSubscriptionMixin,
                      public std::enable_shared_from_this<HomeViewmodel> {
 public:
  struct Dependencies {
    std::shared_ptr<UserRepository> user;
    std::shared_ptr<SubjectsRepository> subjects;
    std::shared_ptr<DeviceRepository> devices;
    std::shared_ptr<ServerSettingsRepository> serverSettings;
    std::shared_ptr<MqttSettingsRepository> mqttSettings;
    std::shared_ptr<DeviceDiscoverer> discoverer;
    std::shared_ptr<NotificationsService> notifications;
    std::function<Task<Result<Unit>>()> logout;
    std::function<Task<Result<Unit>>()> cleanData;
    static Dependencies fromRegistry();
  };

  static std::shared_ptr<HomeViewmodel> create(Dependencies dependencies = Dependencies::fromRegistry());

  const EventChannel<HomeEvent>& homeEvent() const { return homeEvent_; }
  const Observable<std::optional<std::string>>& pairedDeviceName() const { return pairedDeviceName_; }

  // The four start steps side by side; each completes on its own.
  void load();
  Task<void> startMonitoringAsPu();
  Task<void> startMonitoringSubjects(std::vector<std::string> subjectIds);
  void callMonitorOnDevice(const std::string& deviceId, const std::string& subjectId);
  // A device paired from here: the group's devices again from the backend, so that monitoring
  // offers the new child unit, and the paired device's name.
  Task<void> devicePaired();
  Task<void> logout();

  void dispose() override;

 private:
  explicit HomeViewmodel(Dependencies dependencies) : deps_(std::move(dependencies)) {}
  Task<void> loadSettings();
  Task<void> loadPairedDeviceName(bool forceRefresh = false);
  void fail(const std::string& what, std::exception_ptr error);

  Dependencies deps_;
  EventChannel<HomeEvent> homeEvent_;
  Observable<std::optional<std::string>> pairedDeviceName_;
};

}  // namespace quilo
