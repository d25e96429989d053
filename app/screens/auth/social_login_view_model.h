// What the login and register screens share: sign-in with a Google account, the push token
// update after any sign-in, and the success event the screens turn into navigation.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "model/auth/user_response.h"
#include "usecase/error_handler.h"

namespace quilo {

class DeviceRepository;
class GoogleSignInHelper;
class KeyValueStore;
class NotificationsRepository;
class RegisterUserUseCase;
class UserRepository;

class SocialLoginViewModel : public BaseViewModel, public std::enable_shared_from_this<SocialLoginViewModel> {
 public:
  struct Dependencies {
    std::shared_ptr<UserRepository> user;
    std::shared_ptr<DeviceRepository> devices;
    std::shared_ptr<KeyValueStore> preferences;
    std::shared_ptr<NotificationsRepository> notifications;
    std::shared_ptr<GoogleSignInHelper> google;
    std::shared_ptr<RegisterUserUseCase> registerUser;  // used by the register form only
    static Dependencies fromRegistry();
  };

  explicit SocialLoginViewModel(Dependencies dependencies) : deps_(std::move(dependencies)) {}

  // One event per successful sign-in.
  const EventChannel<Unit>& authEvent() const { return authEvent_; }

  // The browser flow, then the backend sign-in with its token; an abandoned flow does nothing.
  Task<void> googleLogin();
  Task<void> continueGoogleLogin(std::string identityToken);
  // Sends the stored push token, when there is one.
  Task<Result<Unit>> updateFcmToken();

  void dispose() override;

 protected:
  // Logs the failure and pushes it: a lost connection as it is, anything else as `Fallback`.
  template <typename Fallback>
  void fail(const std::string& what, std::exception_ptr error) {
    logFailure(what, error);
    pushError(noInternetOr<Fallback>(error));
  }
  // The backend sign-in of every way in: this device's id, the call, the push token; then the
  // success event, or the failure logged under `failureLog` and shown as a login error.
  using BackendSignIn = std::function<Task<Result<UserResponse>>(std::string deviceId)>;
  Task<void> signInWith(std::string failureLog, BackendSignIn signIn);
  static void logFailure(const std::string& what, std::exception_ptr error);
  void emitAuthEvent() { authEvent_.emit(Unit{}); }

  Dependencies deps_;

 private:
  EventChannel<Unit> authEvent_;
};

}  // namespace quilo
