/*
 * Turns the pairing calls into state that a screen can watch. getPairingCode obtains a code,
 * publishes it and then starts pairing as producer, while requests, answers and the authentication
 * event pass straight through to the repository. dispose closes the code stream and spawns the
 * call that stops pairing.
 */
#include "screens/pairing/producer_view_model.h"

#include "base/service_registry.h"
#include "repository/pairing_repository.h"
#include "service/logger/logger.h"
#include "usecase/error_handler.h"
#include "usecase/produce_pairing_code_use_case.h"

namespace quilo {

std::shared_ptr<ProducerViewModel> ProducerViewModel::create() {
  return create(get<ProducePairingCodeUseCase>(), get<PairingRepository>());
}

std::shared_ptr<ProducerViewModel> ProducerViewModel::create(std::shared_ptr<ProducePairingCodeUseCase> produceCode,
                                                             std::shared_ptr<PairingRepository> pairing) {
  // The constructor is private, which std::make_shared could not reach; shared ownership is needed
  // because getPairingCode calls shared_from_this().
  return std::shared_ptr<ProducerViewModel>(new ProducerViewModel(std::move(produceCode), std::move(pairing)));
}

Task<void> ProducerViewModel::getPairingCode() {
  // Keeps the model alive across both awaits, even if its screen lets go of it meanwhile.
  auto self = shared_from_this();
  setLoading(true);
  auto producing = produceCode_->execute();
  auto code = co_await producing;
  if (code.isSuccess()) {
    pairingCode_.set(code.value());
    auto starting = pairing_->startPairingAsProducer();
    auto started = co_await starting;
    // Folding this failure into code lets both steps share the logging and error path below.
    if (started.isFailure()) code = Result<std::string>::failure(started.exception());
  }
  if (code.isFailure()) {
    Logger::error(LogType::pairing, "get Pairing code failed: " + errorText(code.exception()));
    pushError(code.exception());
  }
  setLoading(false);
}

void ProducerViewModel::confirmPairing() { pairing_->confirmPairing(); }

void ProducerViewModel::declinePairing() { pairing_->declinePairing(); }

Observable<std::optional<PairingRequest>> ProducerViewModel::pairingRequest() const {
  return pairing_->pairingRequest();
}

EventChannel<Unit> ProducerViewModel::authEvent() const { return pairing_->authEvent(); }

void ProducerViewModel::dispose() {
  pairingCode_.close();
  BaseViewModel::dispose();
  // The repository is a parameter and not a capture: parameters are copied into the coroutine
  // frame, whereas captures would vanish with the temporary lambda at the first suspension.
  spawn([](std::shared_ptr<PairingRepository> pairing) -> Task<void> {
    auto stopping = pairing->stopPairingAsProducer();
    auto stopped = co_await stopping;
    if (stopped.isFailure()) {
      Logger::error(LogType::pairing, "Failed to delete code: " + errorText(stopped.exception()));
    }
  }(pairing_));
}

}  // namespace quilo
