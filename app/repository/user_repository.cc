/*
 * Talks to the account endpoints and keeps the user record in two places, the storage repository
 * and a copy in memory. Sign-in and registration share one path that posts, parses the answer and
 * stores the user; settings calls share another that only reports success or failure. Reading the
 * user tries memory, then storage, and goes to the backend only when asked to. Work runs in
 * lambdas handed to executeSafeAsync, so an exception thrown inside comes back as a failed Result,
 * and each lambda holds a shared_ptr to the repository so that it survives the awaits.
 */
#include "repository/user_repository.h"

#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "model/auth/change_password_request.h"
#include "model/auth/login_request.h"
#include "model/auth/register_user_request.h"
#include "model/auth/reset_password_request.h"
#include "model/auth/social_login_request.h"
#include "model/exceptions.h"
#include "network/api_client.h"
#include "repository/storage_repository.h"

namespace quilo {

namespace {
// Joined directly in front of a path, so the paths in this class start without a slash:
// "users/login" becomes "quilo2-controller/v1/users/login".
constexpr const char* kPrefix = "quilo2-controller/v1/";
}  // namespace

Task<Result<UserResponse>> UserRepositoryImpl::signIn(std::string path, std::string body, bool bearer) {
  auto self = shared_from_this();
  // A named local, not a temporary: a coroutine lambda reads its captures from the closure object,
  // which must therefore live until the awaited task has ended.
  auto work = [self, path, body, bearer]() -> Task<UserResponse> {
    // The bearer flag picks the headers: authorization headers built from store_ when the call
    // acts for the current user, API key headers when nobody needs to be signed in yet.
    DioRequest call{Request{RequestMethod::post, kPrefix + path}, RequestBody(body), std::nullopt, std::nullopt,
                    bearer ? withAuthorizationHeaders(*self->store_) : withXApiKey()};
    auto sending = performRequest<UserResponse>(self->client_, call, &UserResponse::fromMap);
    UserResponse user = co_await sending;
    // Reached only once the answer has been parsed, so a request that throws leaves the stored
    // user and the cached copy as they were.
    auto updating = self->updateUser(user);
    co_await updating;  // a failing store write is not reported
    co_return user;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<UserResponse>> UserRepositoryImpl::login(std::string deviceId, std::string username, std::string password) {
  LoginRequest request{deviceId, username, password};
  auto task = signIn("users/login", request.toJson().dump(), false);
  co_return co_await task;
}

Task<Result<UserResponse>> UserRepositoryImpl::registerUser(std::string deviceId, std::string username,
                                                            std::string password, bool newsletter) {
  RegisterUserRequest request{deviceId, username, password, newsletter, false, false};
  auto task = signIn("users/register/free", request.toJson().dump(), false);
  co_return co_await task;
}

// Sends the same body as registerUser. The difference is the path and bearer being true, which
// ties the request to the account in use instead of starting from none.
Task<Result<UserResponse>> UserRepositoryImpl::upgradeUserEmail(std::string deviceId, std::string username,
                                                                std::string password, bool newsletter) {
  RegisterUserRequest request{deviceId, username, password, newsletter, false, false};
  auto task = signIn("users/upgrade_anonymous", request.toJson().dump(), true);
  co_return co_await task;
}

Task<Result<UserResponse>> UserRepositoryImpl::googleLogin(std::string deviceId, std::string identityToken) {
  SocialLoginRequest request{deviceId, identityToken};
  auto task = signIn("users/login/google", request.toJson().dump(), false);
  co_return co_await task;
}

// With forceRefresh the cached copy is skipped and replaced by the backend's answer. Without it
// the first call reads storage and fills cachedUser_, and later calls return that copy until it is
// reset.
Task<Result<UserResponse>> UserRepositoryImpl::getUser(bool forceRefresh) {
  auto self = shared_from_this();
  auto work = [self, forceRefresh]() -> Task<UserResponse> {
    if (forceRefresh) {
      DioRequest call{Request{RequestMethod::get, std::string(kPrefix) + "users/user"}, std::nullopt, std::nullopt,
                      std::nullopt, withAuthorizationHeaders(*self->store_)};
      auto sending = performRequest<UserResponse>(self->client_, call, &UserResponse::fromMap);
      UserResponse user = co_await sending;
      // The result of the write is not examined, so the fresh user is cached and returned whatever
      // putUser reports.
      auto storing = self->storage_->putUser(user);
      co_await storing;
      self->cachedUser_ = user;
      co_return user;
    }
    if (self->cachedUser_) co_return *self->cachedUser_;
    auto reading = self->storage_->getUser();
    auto stored = co_await reading;
    // Two cases are kept apart: a failed read passes on its own error, while a successful read
    // that finds no user becomes the exception below.
    stored.rethrowIfFailure();
    if (!stored.value()) throw Exception("No user is stored");
    self->cachedUser_ = stored.value();
    co_return *stored.value();
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

// Shared by the calls that need no answer. Both optional arguments are left out of the request
// when they have no value.
Task<Result<Unit>> UserRepositoryImpl::call(std::string method, std::string path, std::optional<std::string> body,
                                            std::optional<bool> newsletterQuery) {
  auto self = shared_from_this();
  auto work = [self, method, path, body, newsletterQuery]() -> Task<void> {
    // Resetting a password is the one call here that goes out with the API key; the other paths
    // need the authorization headers from store_.
    bool keyCall = path == "users/reset_password";
    DioRequest request{Request{request_method::fromName(method), kPrefix + path}};
    if (body) request.body = RequestBody(*body);
    // Tests whether a value is present, not whether it is true: updateNewsletterContent(false)
    // still sends newsletterAllowed as false, while nullopt sends no query at all.
    if (newsletterQuery)
      request.queryParameters = std::map<std::string, nlohmann::json>{{"newsletterAllowed", *newsletterQuery}};
    request.options = keyCall ? withXApiKey() : withAuthorizationHeaders(*self->store_);
    auto sending = performRequest(self->client_, request);
    co_await sending;  // the answer is ignored
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<Unit>> UserRepositoryImpl::resetPassword(std::string languageCode, std::string username) {
  ResetPasswordRequest request{languageCode, username};
  auto task = call("post", "users/reset_password", request.toJson().dump(), std::nullopt);
  co_return co_await task;
}

Task<Result<Unit>> UserRepositoryImpl::changePassword(std::string oldPassword, std::string newPassword) {
  ChangePasswordRequest request{oldPassword, newPassword};
  auto task = call("put", "users/change_password", request.toJson().dump(), std::nullopt);
  co_return co_await task;
}

Task<Result<Unit>> UserRepositoryImpl::updateNewsletterContent(bool allowed) {
  auto task = call("put", "users/newsletter", std::nullopt, allowed);
  co_return co_await task;
}

Task<Result<Unit>> UserRepositoryImpl::sendVerification(bool newsletter) {
  auto task = call("put", "users/email/send_verification", std::nullopt, newsletter);
  co_return co_await task;
}

// Concerns the backend account only. The stored and cached user stay in place, and
// AccountScreenViewModel runs its clean-up use case after this succeeds.
Task<Result<Unit>> UserRepositoryImpl::deleteAccount() {
  auto task = call("delete", "users/user", std::nullopt, std::nullopt);
  co_return co_await task;
}

// Reads storage directly, not cachedUser_.
Task<Result<std::string>> UserRepositoryImpl::getGroupId() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<std::string> {
    auto reading = self->storage_->getUser();
    auto stored = co_await reading;
    // A failed read and a missing user both end as NoGroupIdFoundException, so callers have one
    // case to handle.
    if (stored.isFailure() || !stored.value()) throw NoGroupIdFoundException("No signed-in user is stored");
    co_return stored.value()->groupUUID;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

// Also called by signIn, so a new sign-in and an outside update go through the same steps.
Task<Result<Unit>> UserRepositoryImpl::updateUser(UserResponse user) {
  setProperty(user.appUserUUID, property::kUserId);
  cachedUser_.reset();  // a sign-in or a pairing may change the account: read the stored one next
  auto storing = storage_->putUser(user);
  co_return co_await storing;
}

// A key that was never written counts as not finished.
bool UserRepositoryImpl::hasFinishedOnboarding() const {
  return store_->getBool("hasFinishedOnboarding").value_or(false);
}

// Writes only true, under the same key that hasFinishedOnboarding reads; the two strings must stay
// equal.
Task<Result<Unit>> UserRepositoryImpl::setHasFinishedOnboarding() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<void> {
    auto writing = self->store_->setBool("hasFinishedOnboarding", true);
    co_await writing;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

}  // namespace quilo
