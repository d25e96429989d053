// The consumer side of pairing: every complete code the user enters starts pairing with it; the
// loading flag stays up while the producer's user decides.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "model/mqtt/subtypes/pairing_data.h"

namespace quilo {

class PairingRepository;

class ConsumerViewModel : public BaseViewModel,
                          public AutoCancelSubscriptionMixin,
                          public std::enable_shared_from_this<ConsumerViewModel> {
 public:
  static constexpr std::size_t kCodeLength = 5;

  // From the service registry.
  static std::shared_ptr<ConsumerViewModel> create();
  static std::shared_ptr<ConsumerViewModel> create(std::shared_ptr<PairingRepository> pairing);

  // The sink of the code field.
  void codeChanged(std::string code) { code_.set(std::move(code)); }
  // Starts pairing with every entered code of five characters.
  void listenChanges();
  // Leaves pairing after a declined request.
  Task<void> stopPairing();
  Observable<std::optional<PairingResponse>> pairingResponse() const;
  EventChannel<Unit> authEvent() const;

  void dispose() override;

 private:
  explicit ConsumerViewModel(std::shared_ptr<PairingRepository> pairing) : pairing_(std::move(pairing)) {}
  Task<void> startPairing(std::string code);

  std::shared_ptr<PairingRepository> pairing_;
  Observable<std::optional<std::string>> code_{std::nullopt};
};

}  // namespace quilo
