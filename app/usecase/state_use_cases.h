// The account's devices and babies joined with what discovery sees right now.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/subject/api_subject.h"

namespace quilo {

// Declarations are enough here because the classes below only hold shared pointers to these types;
// a source file that calls one of them must include its full header.
class DeviceDiscoverer;
class DeviceDiscoveryRepository;
class DeviceRepository;
class SubjectsRepository;
class UserRepository;

// Equality is defaulted, so it compares every field: two entries for the same device that differ
// only in active are unequal.
struct DeviceWithState {
  std::string deviceId;
  std::string deviceName;
  std::string deviceType;
  std::string platform;
  bool active = false;
  bool isMyDevice = false;
  bool operator==(const DeviceWithState&) const = default;
};

// Two values are equal only when the optional texts match too, and an absent optional differs from
// one holding an empty string.
struct SubjectWithState {
  std::string id;
  std::string name;
  std::string avatarType;
  bool active = false;
  bool canBeDeleted = false;
  bool isPlaybackActive = false;
  std::optional<std::string> customAvatarUrl;
  std::optional<std::string> snapshotUrl;
  std::optional<std::string> slaveDeviceName;
  bool operator==(const SubjectWithState&) const = default;

  // Builds a new value from id, name and avatarType in that order and leaves the flags and
  // optional fields behind, so the state cannot be recovered from the result.
  ApiSubject toSubject() const { return ApiSubject{id, name, avatarType}; }
};

// This parent station first, then by device id in code-unit order.
void sortDevicesWithState(std::vector<DeviceWithState>& devices);

// Instances must be owned by a shared_ptr, since shared_from_this throws std::bad_weak_ptr on an
// object that is not.
class GetDevicesWithStateUseCase : public std::enable_shared_from_this<GetDevicesWithStateUseCase> {
 public:
  GetDevicesWithStateUseCase(std::shared_ptr<UserRepository> users, std::shared_ptr<DeviceRepository> devices,
                             std::shared_ptr<DeviceDiscoverer> discoverer)
      : users_(std::move(users)), devices_(std::move(devices)), discoverer_(std::move(discoverer)) {}
  Task<Result<std::vector<DeviceWithState>>> execute(bool forceRefresh);

 private:
  std::shared_ptr<UserRepository> users_;
  std::shared_ptr<DeviceRepository> devices_;
  std::shared_ptr<DeviceDiscoverer> discoverer_;
};

// As with the device use case, create it through std::make_shared or an equivalent, not on the
// stack.
class GetSubjectsWithStateUseCase : public std::enable_shared_from_this<GetSubjectsWithStateUseCase> {
 public:
  GetSubjectsWithStateUseCase(std::shared_ptr<UserRepository> users, std::shared_ptr<SubjectsRepository> subjects,
                              std::shared_ptr<DeviceDiscoveryRepository> discovery)
      : users_(std::move(users)), subjects_(std::move(subjects)), discovery_(std::move(discovery)) {}
  Task<Result<std::vector<SubjectWithState>>> execute(bool forceRefresh);

 private:
  std::shared_ptr<UserRepository> users_;
  std::shared_ptr<SubjectsRepository> subjects_;
  std::shared_ptr<DeviceDiscoveryRepository> discovery_;
};

}  // namespace quilo
