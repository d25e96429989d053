/*
 * Carries the sign-in steps shared by the forms. Google login first gets an identity token from
 * the helper, then joins the same signInWith path that the password login uses; registration
 * borrows the push token update. Failures inside the steps travel as exceptions, are turned into a
 * Result by executeSafeAsync and end in fail, so the screens learn the outcome from events.
 */
#include "screens/auth/social_login_view_model.h"

#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "model/exceptions.h"
#include "repository/device_repository.h"
#include "repository/notifications_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "usecase/account_use_cases.h"
#include "usecase/error_handler.h"
#include "usecase/google_sign_in_helper.h"

namespace quilo {

namespace {
constexpr const char* kFcmTokenKey = "fcmToken";
}

SocialLoginViewModel::Dependencies SocialLoginViewModel::Dependencies::fromRegistry() {
  // Lookups may leave a member null. google, preferences and notifications are checked before use;
  // signInWith relies on devices, and the sign-in callbacks on user.
  Dependencies d;
  d.user = getIfRegistered<UserRepository>();
  d.devices = getIfRegistered<DeviceRepository>();
  d.preferences = getIfRegistered<KeyValueStore>();
  d.notifications = getIfRegistered<NotificationsRepository>();
  d.google = getIfRegistered<GoogleSignInHelper>();
  d.registerUser = getIfRegistered<RegisterUserUseCase>();
  return d;
}

void SocialLoginViewModel::logFailure(const std::string& what, std::exception_ptr error) {
  Logger::error(LogType::flow, what + errorText(error));
}

Task<void> SocialLoginViewModel::googleLogin() {
  auto self = shared_from_this();
  if (!deps_.google) co_return fail<LoginError>("Google login failed: ", std::make_exception_ptr(LoginError()));
  // No loading state is set here while the browser flow runs; signInWith turns it on once a token
  // is there.
  auto work = [self]() -> Task<std::optional<std::string>> {
    auto flow = self->deps_.google->handleGoogleSignInDesktop();
    co_return co_await flow;
  };
  auto running = executeSafeAsync(work);
  auto token = co_await running;
  if (token.isFailure()) co_return fail<LoginError>("Google login failed: ", token.exception());
  if (!token.value()) co_return;  // the user did not complete it: nothing to say
  auto continuing = continueGoogleLogin(*token.value());
  co_await continuing;
}

Task<void> SocialLoginViewModel::continueGoogleLogin(std::string identityToken) {
  auto users = deps_.user;
  auto signingIn = signInWith("Google login failed: ", [users, identityToken](std::string deviceId) {
    return users->googleLogin(std::move(deviceId), identityToken);
  });
  co_await signingIn;
}

Task<void> SocialLoginViewModel::signInWith(std::string failureLog, BackendSignIn signIn) {
  auto self = shared_from_this();
  setLoading(true);
  // Each step rethrows its failure, so a later one runs only if the earlier ones succeeded, and a
  // failed token update makes the whole sign-in fail. The named closure must outlive its
  // coroutine, which reads the captures from it.
  auto work = [self, signIn]() -> Task<void> {
    auto idLoading = self->deps_.devices->getDeviceId();
    auto deviceId = co_await idLoading;
    deviceId.rethrowIfFailure();
    auto signingIn = signIn(deviceId.value());
    (co_await signingIn).rethrowIfFailure();
    auto updating = self->updateFcmToken();
    (co_await updating).rethrowIfFailure();
  };
  auto running = executeSafeAsync(work);
  auto result = co_await running;
  if (result.isFailure()) {
    fail<LoginError>(failureLog, result.exception());
  } else {
    emitAuthEvent();
  }
  setLoading(false);
}

Task<Result<Unit>> SocialLoginViewModel::updateFcmToken() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<void> {
    const auto token = self->deps_.preferences ? self->deps_.preferences->getString(kFcmTokenKey) : std::nullopt;
    // Nothing stored or no service to send it to counts as success, so the sign-in still goes
    // through.
    if (!token || !self->deps_.notifications) co_return;
    auto sending = self->deps_.notifications->updateFCMToken(*token);
    (co_await sending).rethrowIfFailure();
  };
  auto running = executeSafeAsync(work);
  co_return co_await running;
}

void SocialLoginViewModel::dispose() {
  authEvent_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
