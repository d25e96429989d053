// Obtains a pairing code for this device to show, in the signed-in user's group when there is one.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace quilo {

class DeviceRepository;
class PairingRepository;
class StorageRepository;

class ProducePairingCodeUseCase : public std::enable_shared_from_this<ProducePairingCodeUseCase> {
 public:
  ProducePairingCodeUseCase(std::shared_ptr<StorageRepository> storage, std::shared_ptr<DeviceRepository> devices,
                            std::shared_ptr<PairingRepository> pairing)
      : storage_(std::move(storage)), devices_(std::move(devices)), pairing_(std::move(pairing)) {}

  // The code text; any failure on the way is the result's failure.
  Task<Result<std::string>> execute();

 private:
  std::shared_ptr<StorageRepository> storage_;
  std::shared_ptr<DeviceRepository> devices_;
  std::shared_ptr<PairingRepository> pairing_;
};

}  // namespace quilo
