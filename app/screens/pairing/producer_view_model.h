// The producer side of pairing: obtains this device's code, waits for requests, lets the user
// answer them, and deletes the code when the screen closes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "model/mqtt/subtypes/pairing_data.h"

namespace quilo {

class PairingRepository;
class ProducePairingCodeUseCase;

class ProducerViewModel : public BaseViewModel, public std::enable_shared_from_this<ProducerViewModel> {
 public:
  // From the service registry.
  static std::shared_ptr<ProducerViewModel> create();
  static std::shared_ptr<ProducerViewModel> create(std::shared_ptr<ProducePairingCodeUseCase> produceCode,
                                                   std::shared_ptr<PairingRepository> pairing);

  // The code on screen; none until it has been obtained.
  const Observable<std::optional<std::string>>& pairingCode() const { return pairingCode_; }

  // Obtains a code and starts waiting for requests; a failure goes to the error channel.
  Task<void> getPairingCode();
  void confirmPairing();
  void declinePairing();
  Observable<std::optional<PairingRequest>> pairingRequest() const;
  EventChannel<Unit> authEvent() const;

  // Stops pairing, which deletes the code at the backend.
  void dispose() override;

 private:
  ProducerViewModel(std::shared_ptr<ProducePairingCodeUseCase> produceCode, std::shared_ptr<PairingRepository> pairing)
      : produceCode_(std::move(produceCode)), pairing_(std::move(pairing)) {}

  std::shared_ptr<ProducePairingCodeUseCase> produceCode_;
  std::shared_ptr<PairingRepository> pairing_;
  Observable<std::optional<std::string>> pairingCode_{std::nullopt};
};

}  // namespace quilo
