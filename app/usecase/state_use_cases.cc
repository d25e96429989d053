/*
 * Joins what the repositories list for the user's group with what discovery currently sees, giving
 * rows ready to show. Both use cases need the group id first and return the first failed result
 * before making any later call. `forceRefresh` reaches only the list request, not the ids or the
 * discovery lookups.
 */
#include "usecase/state_use_cases.h"

#include <algorithm>

#include "core/discovery/device_discoverer.h"
#include "extensions/string_extensions.h"
#include "model/subject/avatar_type.h"
#include "repository/device_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"

namespace quilo {

// This device comes first, the others follow by ascending id: with "c" as this device, a, b, c
// becomes c, a, b. Rows that compare equal keep their order.
void sortDevicesWithState(std::vector<DeviceWithState>& devices) {
  std::stable_sort(devices.begin(), devices.end(), [](const DeviceWithState& a, const DeviceWithState& b) {
    if (a.isMyDevice != b.isMyDevice) return a.isMyDevice;
    return a.deviceId < b.deviceId;
  });
}

Task<Result<std::vector<DeviceWithState>>> GetDevicesWithStateUseCase::execute(bool forceRefresh) {
  using R = Result<std::vector<DeviceWithState>>;
  auto self = shared_from_this();
  auto groupTask = users_->getGroupId();
  auto groupId = co_await groupTask;
  if (groupId.isFailure()) co_return R::failure(groupId.exception());
  auto idTask = devices_->getDeviceId();
  auto myId = co_await idTask;
  if (myId.isFailure()) co_return R::failure(myId.exception());
  auto listTask = devices_->getDevices(groupId.value(), forceRefresh);
  auto list = co_await listTask;
  if (list.isFailure()) co_return R::failure(list.exception());

  std::vector<DeviceWithState> out;
  for (const auto& device : list.value()) {
    // Without a discoverer, or for a device it has not seen, `seen` is empty and the device counts
    // as offline.
    auto seen = discoverer_ ? discoverer_->getDevice(device.uuid) : std::nullopt;
    out.push_back(DeviceWithState{device.uuid, device.name, device.deviceType, device.platformResponseDTO.name,
                                  seen && seen->online, device.uuid == myId.value()});
  }
  sortDevicesWithState(out);
  co_return R::success(std::move(out));
}

Task<Result<std::vector<SubjectWithState>>> GetSubjectsWithStateUseCase::execute(bool forceRefresh) {
  using R = Result<std::vector<SubjectWithState>>;
  auto self = shared_from_this();
  auto groupTask = users_->getGroupId();
  auto groupId = co_await groupTask;
  if (groupId.isFailure()) co_return R::failure(groupId.exception());
  auto listTask = subjects_->getSubjects(groupId.value(), forceRefresh);
  auto list = co_await listTask;
  if (list.isFailure()) co_return R::failure(list.exception());

  // All lookups start before any is awaited.
  std::vector<Task<std::optional<DiscoveryDevice>>> lookups;
  // One lookup per subject in list order, so index i below pairs a subject with its own lookup.
  for (const auto& subject : list.value()) lookups.push_back(discovery_->getSlaveDeviceInUse(subject.uuid));

  std::vector<SubjectWithState> out;
  const bool several = list.value().size() > 1;
  for (std::size_t i = 0; i < list.value().size(); ++i) {
    const auto& subject = list.value()[i];
    auto slave = co_await lookups[i];
    SubjectWithState state;
    state.id = subject.uuid;
    state.name = subject.name;
    state.avatarType = subject.avatarType;
    state.active = slave.has_value();
    // Neither a subject in use nor the last one left can be deleted. Of two subjects with one in
    // use, only the idle one can; a single idle subject cannot.
    state.canBeDeleted = !state.active && several;
    // An unknown playback state counts as not playing.
    state.isPlaybackActive = slave && slave->playbackActive.value_or(false);
    if (subject.getAvatarType() == AvatarType::customizable) state.customAvatarUrl = getCustomAvatarUrl(subject.uuid);
    // Stays at its default when no device is using the subject.
    if (slave) state.slaveDeviceName = slave->deviceName;
    out.push_back(std::move(state));
  }
  co_return R::success(std::move(out));
}

}  // namespace quilo
