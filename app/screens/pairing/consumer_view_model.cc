/*
 * Turns a complete code into a pairing request and passes the repository's answers on. codeChanged
 * feeds code_, and the listener from listenChanges starts pairing once the code has its full
 * length. The loading flag rises with the request and falls when the start fails or pairing is
 * stopped.
 */
#include "screens/pairing/consumer_view_model.h"

#include "base/service_registry.h"
#include "repository/pairing_repository.h"
#include "service/logger/logger.h"
#include "usecase/error_handler.h"

namespace quilo {

std::shared_ptr<ConsumerViewModel> ConsumerViewModel::create() { return create(get<PairingRepository>()); }

std::shared_ptr<ConsumerViewModel> ConsumerViewModel::create(std::shared_ptr<PairingRepository> pairing) {
  return std::shared_ptr<ConsumerViewModel>(new ConsumerViewModel(std::move(pairing)));
}

void ConsumerViewModel::listenChanges() {
  // A shared pointer in the callback would let the object's own subscription keep it alive.
  std::weak_ptr<ConsumerViewModel> weak = weak_from_this();
  listen(code_, [weak](const std::optional<std::string>& code) {
    auto self = weak.lock();
    // "1234" is passed over and "12345" starts pairing.
    if (self && code && code->size() == kCodeLength) spawn(self->startPairing(*code));
  });
}

Task<void> ConsumerViewModel::startPairing(std::string code) {
  // Holds the object through the wait, after which its members are used again.
  auto self = shared_from_this();
  setLoading(true);
  auto starting = pairing_->startPairingAsConsumer(std::move(code));
  auto started = co_await starting;
  // On success the flag stays up until the producer's user answers.
  if (started.isFailure()) {
    Logger::error(LogType::pairing, "Pairing as consumer failed: " + errorText(started.exception()));
    setLoading(false);
    pushError(started.exception());
  }
}

Task<void> ConsumerViewModel::stopPairing() {
  auto self = shared_from_this();
  // Lowered before the wait, so the busy state ends at once.
  setLoading(false);
  auto stopping = pairing_->stopPairingAsConsumer();
  co_await stopping;
}

Observable<std::optional<PairingResponse>> ConsumerViewModel::pairingResponse() const {
  return pairing_->pairingResponse();
}

EventChannel<Unit> ConsumerViewModel::authEvent() const { return pairing_->authEvent(); }

void ConsumerViewModel::dispose() {
  code_.close();
  BaseViewModel::dispose();
  // The task gets the repository itself, as this object may be gone before the stop completes.
  spawn([](std::shared_ptr<PairingRepository> pairing) -> Task<void> {
    auto stopping = pairing->stopPairingAsConsumer();
    co_await stopping;
  }(pairing_));
  cancelAllSubscriptions();
}

}  // namespace quilo
