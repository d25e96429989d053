/*
 * Keeps the introduction's page number in range and stores through the user repository that it was
 * seen. Without a repository the paging works the same and nothing is stored.
 */
#include "screens/onboarding/onboarding_viewmodel.h"

#include <algorithm>

#include "base/service_registry.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "usecase/error_handler.h"

namespace quilo {

std::shared_ptr<OnboardingViewmodel> OnboardingViewmodel::create(std::shared_ptr<UserRepository> user) {
  if (!user) user = getIfRegistered<UserRepository>();
  return std::shared_ptr<OnboardingViewmodel>(new OnboardingViewmodel(std::move(user)));
}

void OnboardingViewmodel::setPage(int page) {
  // Callers may step past either end: from page 2 a request for 3 becomes 2 again, and as nothing
  // changed nobody is notified.
  page = std::clamp(page, 0, kPageCount - 1);
  if (page_.value() != page) page_.set(page);
}

Task<void> OnboardingViewmodel::finishTutorial() {
  // Keeps this object alive until the save has come back.
  auto self = shared_from_this();
  if (!user_) co_return;
  auto saving = user_->setHasFinishedOnboarding();
  auto saved = co_await saving;
  // Not remembered: the introduction comes again next time, which is harmless.
  if (saved.isFailure()) Logger::error(LogType::flow, "Finish onboarding failed: " + errorText(saved.exception()));
}

void OnboardingViewmodel::dispose() {
  page_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
