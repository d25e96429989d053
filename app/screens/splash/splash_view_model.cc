/*
 * Runs the start-up reads one after another and turns them into a single path for the router. The
 * first failed read stops the chain, so later reads are not made and the error channel gets the
 * failure in place of a decision.
 */
#include "screens/splash/splash_view_model.h"

#include "base/result.h"
#include "navigation/routes.h"
#include "repository/device_repository.h"
#include "repository/server_settings_repository.h"
#include "repository/storage_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "usecase/error_handler.h"
#include "usecase/login_state.h"

namespace quilo {

Task<void> SplashViewModel::loadSettings() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<std::string> {
    auto settingsTask = self->settings_->getSettings();
    (co_await settingsTask).rethrowIfFailure();
    auto idTask = self->devices_->getDeviceId();
    (co_await idTask).rethrowIfFailure();
    auto userTask = self->storage_->getUser();
    auto user = co_await userTask;
    user.rethrowIfFailure();
    const bool onboarded = self->users_->hasFinishedOnboarding();
    // A stored user goes home whatever the onboarding flag says. Without one, a finished
    // onboarding leads to sign-in and an unfinished one to onboarding.
    if (!user.value()) co_return onboarded ? routes::kAuth : routes::kOnboarding;
    LoginState::instance().setLoggedIn(true);
    co_return routes::kHome;
  };
  auto loading = executeSafeAsync(work);
  auto result = co_await loading;
  if (result.isFailure()) {
    Logger::error(LogType::flow, "Load settings failed: " + errorText(result.exception()));
    pushError(result.exception());
    co_return;
  }
  startDecision_.emit(result.value());
}

}  // namespace quilo
