/*
 * Sends push-token, subscription and feedback calls to the backend, all through one shared bearer
 * request that ends in a Result. The push token lives in the key-value store under "fcmToken": the
 * two token methods write it there without waiting for the write, and subscribing reads it back.
 */
#include "repository/notifications_repository.h"

#include "database/key_value_store.h"
#include "model/notifications/subscribe_notifications_request.h"
#include "model/notifications/update_fcm_token_request.h"
#include "network/api_client.h"

namespace quilo {

Task<Result<Unit>> BearerCaller::send(std::string method, std::string path, std::optional<std::string> body,
                                      std::map<std::string, std::string> pathParameters) {
  auto client = client_;
  // Callers pass the path without the prefix or a leading slash: "feedback" becomes
  // "quilo2-controller/v1/feedback".
  DioRequest call{Request{request_method::fromName(method), "quilo2-controller/v1/" + path}};
  if (body) call.body = RequestBody(*body);
  if (!pathParameters.empty()) call.pathParameters = pathParameters;
  call.options = withAuthorizationHeaders(*store_);
  // Captures copies instead of this, so the running request does not depend on the repository
  // staying alive.
  auto work = [client, call]() -> Task<void> {
    auto sending = performRequest(client, call);
    co_await sending;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<Unit>> NotificationsRepositoryImpl::updateFCMToken(std::string token) {
  // The store and the token are parameters, not captures: a coroutine keeps its parameters in its
  // own frame, while the captures of this temporary lambda would be gone after the first
  // suspension.
  spawn([](std::shared_ptr<KeyValueStore> store, std::string value) -> Task<void> {
    auto writing = store->setString("fcmToken", value);
    co_await writing;
  }(store_, token));
  if (!store_->containsKey("accessToken")) co_return Result<Unit>::success();
  UpdateFcmTokenRequest body{token};
  auto sending = send("put", "notifications/update", body.toJson().dump());
  co_return co_await sending;
}

Task<Result<Unit>> NotificationsRepositoryImpl::setFirstToken(std::string token) {
  // A missing stored token also counts as different, so the first one is written; an equal one
  // costs no write.
  if (store_->getString("fcmToken") != token) {
    spawn([](std::shared_ptr<KeyValueStore> store, std::string value) -> Task<void> {
      auto writing = store->setString("fcmToken", value);
      co_await writing;
    }(store_, token));
  }
  co_return Result<Unit>::success();
}

Task<Result<Unit>> SubjectNotificationsRepositoryImpl::subscribe(std::string subjectId) {
  auto token = store_->getString("fcmToken");
  if (!token) co_return Result<Unit>::success();
  SubscribeNotificationsRequest body{*token, subjectId};
  auto sending = send("post", "notifications/subject_subscribe", body.toJson().dump());
  co_return co_await sending;
}

Task<Result<Unit>> SubjectNotificationsRepositoryImpl::unsubscribe(std::string subjectId) {
  // Unlike subscribing, this goes out even without a stored push token. The name in braces has to
  // match the key in the map.
  auto sending =
      send("post", "notifications/subject_unsubscribe/{subjectId}", std::nullopt, {{"subjectId", subjectId}});
  co_return co_await sending;
}

Task<Result<Unit>> FeedbackRepositoryImpl::sendFeedback(FeedbackRequest request) {
  auto sending = send("post", "feedback", request.toJson().dump());
  co_return co_await sending;
}

}  // namespace quilo
