/*
 * Reads the stored user and the device id, then asks the pairing repository for a code, one await
 * after another. Each failed step throws, which skips the later ones, and executeSafeAsync turns
 * the throw into the failed result.
 */
#include "usecase/produce_pairing_code_use_case.h"

#include <optional>

#include "repository/device_repository.h"
#include "repository/pairing_repository.h"
#include "repository/storage_repository.h"

namespace quilo {

Task<Result<std::string>> ProducePairingCodeUseCase::execute() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<std::string> {
    auto reading = self->storage_->getUser();
    auto user = co_await reading;
    user.rethrowIfFailure();
    std::optional<std::string> groupId;
    // A missing user or an empty group leaves `groupId` unset, so no empty text is passed on as a
    // group.
    if (user.value() && !user.value()->groupUUID.empty()) groupId = user.value()->groupUUID;
    auto identifying = self->devices_->getDeviceId();
    auto deviceId = co_await identifying;
    deviceId.rethrowIfFailure();
    auto producing = self->pairing_->producePairingCode(deviceId.value(), groupId);
    auto response = co_await producing;
    response.rethrowIfFailure();
    co_return response.value().code;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

}  // namespace quilo
