// Fakes of the repositories and the discoverer that a monitoring session reads.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>

#include <string>
#include <vector>

#include "core/discovery/device_discoverer.h"
#include "core/mqtt/mqtt_settings.h"
#include "repository/device_repository.h"
#include "repository/notifications_repository.h"
#include "repository/server_settings_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"

namespace quilo::test {

// A task that gives the value as a success. The parameter is taken by value so that the
// coroutine's frame owns it; with a reference, the caller's temporary could be gone by the time
// the body runs.
template <typename T>
Task<Result<T>> ready(T value) {
  co_return Result<T>::success(std::move(value));
}
// The error travels inside the Result and is not thrown, so awaiting this task succeeds and the
// caller has to check what it got. The text becomes the message of the exception.
template <typename T>
Task<Result<T>> failed(std::string what) {
  co_return Result<T>::failure(std::make_exception_ptr(Exception(std::move(what))));
}

// A call without an action gets gMock's default for the return type, so a test should give an
// action to each method its code awaits. The monitoring fixture does this for getGroupId and
// getUser.
class MockUserRepository : public UserRepository {
 public:
  MOCK_METHOD(Task<Result<UserResponse>>, login, (std::string, std::string, std::string), (override));
  MOCK_METHOD(Task<Result<UserResponse>>, registerUser, (std::string, std::string, std::string, bool), (override));
  MOCK_METHOD(Task<Result<UserResponse>>, upgradeUserEmail, (std::string, std::string, std::string, bool), (override));
  MOCK_METHOD(Task<Result<UserResponse>>, googleLogin, (std::string, std::string), (override));
  MOCK_METHOD(Task<Result<UserResponse>>, getUser, (bool), (override));
  MOCK_METHOD(Task<Result<Unit>>, resetPassword, (std::string, std::string), (override));
  MOCK_METHOD(Task<Result<Unit>>, changePassword, (std::string, std::string), (override));
  MOCK_METHOD(Task<Result<Unit>>, updateNewsletterContent, (bool), (override));
  MOCK_METHOD(Task<Result<Unit>>, sendVerification, (bool), (override));
  MOCK_METHOD(Task<Result<Unit>>, deleteAccount, (), (override));
  MOCK_METHOD(Task<Result<std::string>>, getGroupId, (), (override));
  MOCK_METHOD(Task<Result<Unit>>, updateUser, (UserResponse), (override));
  // The const has to be repeated in the specifiers, as it is part of the signature that override
  // checks.
  MOCK_METHOD(bool, hasFinishedOnboarding, (), (const, override));
  MOCK_METHOD(Task<Result<Unit>>, setHasFinishedOnboarding, (), (override));
  MOCK_METHOD(void, clearCachedUser, (), (override));
};

class MockMqttSettingsRepository : public MqttSettingsRepository {
 public:
  // These two return plain settings without a Result around them, so unlike the other repositories
  // they have no failure value to hand back.
  MOCK_METHOD(Task<MqttSettings>, getMqttSettings, (std::string), (override));
  MOCK_METHOD(Task<MqttSettings>, getSubjectMqttSettings, (std::string, std::string, DeviceRole), (override));
};

class MockDeviceRepository : public DeviceRepository {
 public:
  MOCK_METHOD(Task<Result<std::string>>, getDeviceId, (), (override));
  MOCK_METHOD(Task<Result<DeviceResponse>>, registerDevice, (), (override));
  MOCK_METHOD(Task<Result<std::vector<DeviceResponse>>>, getDevices, (std::string, bool), (override));
  MOCK_METHOD(Task<Result<Unit>>, renameDevice, (std::string, std::string), (override));
  MOCK_METHOD(Task<Result<Unit>>, deleteDevice, (std::string, std::string), (override));
  MOCK_METHOD(void, cleanDeviceId, (), (override));
  MOCK_METHOD(DeviceInfo, getDeviceInfo, (), (const, override));
  MOCK_METHOD(void, clearCachedDevices, (), (override));
};

class MockSubjectsRepository : public SubjectsRepository {
 public:
  MOCK_METHOD(Task<Result<std::vector<ApiSubject>>>, getSubjects, (std::string, bool), (override));
  MOCK_METHOD(Task<Result<ApiSubject>>, createSubject, (std::string, SubjectRequest), (override));
  MOCK_METHOD(Task<Result<ApiSubject>>, updateSubject, (std::string, SubjectRequest), (override));
  MOCK_METHOD(Task<Result<Unit>>, deleteSubject, (std::string), (override));
  MOCK_METHOD(Task<Result<Unit>>, addImage, (std::string, std::string, std::optional<std::string>), (override));
  MOCK_METHOD(Task<Result<Unit>>, updateImage, (std::string, std::string, std::optional<std::string>), (override));
  MOCK_METHOD(Task<Result<std::vector<SubjectVideoCount>>>, getVideoCounts, (), (override));
  MOCK_METHOD(Task<Result<std::vector<Content>>>, getSubjectVideos, (std::string, int), (override));
  MOCK_METHOD(Task<Result<Content>>, getVideo, (std::string, std::string), (override));
  MOCK_METHOD(Task<Result<Unit>>, deleteVideos, (std::vector<std::string>), (override));
  MOCK_METHOD(void, clearCachedSubjects, (), (override));
};

class MockServerSettingsRepository : public ServerSettingsRepository {
 public:
  MOCK_METHOD(Task<Result<ServerSettingsResponse>>, getSettings, (), (override));
};

// Answers with success and records the ids in call order. Repeated calls are recorded again, so
// comparing a whole list also catches a baby that was subscribed or unsubscribed twice.
class FakeSubjectNotifications : public SubjectNotificationsRepository {
 public:
  Task<Result<Unit>> subscribe(std::string subjectId) override {
    subscribed.push_back(subjectId);
    co_return Result<Unit>::success();
  }
  Task<Result<Unit>> unsubscribe(std::string subjectId) override {
    unsubscribed.push_back(subjectId);
    co_return Result<Unit>::success();
  }
  std::vector<std::string> subscribed;
  std::vector<std::string> unsubscribed;
};

// A discoverer whose knowledge is the devices list a test fills in. It sends and receives nothing,
// so devices come and go when the test changes the list.
class FakeDiscoverer : public DeviceDiscoverer {
 public:
  void setSettings(const MqttSettings& s) override { settings = s; }
  std::optional<DiscoveryDevice> getDevice(const std::string& id) const override {
    for (const auto& d : devices)
      if (d.identifier == id) return d;
    return std::nullopt;
  }
  // Needs the slave role and the baby among the device's subjectIds. The first match wins, so the
  // order of the list decides when two units film the same baby; no match gives an empty optional,
  // which stands for "no child known".
  std::optional<DiscoveryDevice> getSlaveDevice(const std::string& subjectId) const override {
    for (const auto& d : devices) {
      if (d.role == DeviceRole::slave &&
          std::find(d.subjectIds.begin(), d.subjectIds.end(), subjectId) != d.subjectIds.end())
        return d;
    }
    return std::nullopt;
  }
  // Records the request and does not contact the device, so no answer follows. A test that needs a
  // refusal calls the stored callback itself.
  void callToMonitor(const std::string& subjectId, const std::string& deviceId) override {
    calledToMonitor.push_back({subjectId, deviceId});
  }
  Observable<Unit> updates() const override { return updates_; }
  // This and the next call leave the device list and updates_ untouched, so a refresh by the code
  // under test cannot change what the test set up.
  void disconnectFromGroup() override {}
  void refresh() override {}
  // An empty callback replaces the stored one too. That is how a test can see that a session has
  // signed off: the member then converts to false.
  void setMonitoringRejectedCallback(MonitoringRejectedCallback callback) override { rejected = std::move(callback); }
  void setDeviceDirectory(std::shared_ptr<GroupDeviceDirectory>) override {}

  std::vector<DiscoveryDevice> devices;
  // Empty until the code under test hands settings over, so a test can tell "never called" from
  // settings with default values.
  std::optional<MqttSettings> settings;
  std::vector<std::pair<std::string, std::string>> calledToMonitor;  // subject, device
  MonitoringRejectedCallback rejected;
  // Kept as a member so that a test can emit on it and let listeners learn of a changed devices
  // list.
  Observable<Unit> updates_;
};

}  // namespace quilo::test
