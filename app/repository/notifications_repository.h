// Push-token and per-baby notification subscriptions, feedback to support, and the helpdesk
// assistant (which calls nothing).
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "model/feedback/feedback_request.h"

#include <map>
#include <optional>

namespace quilo {

class HttpClient;
class KeyValueStore;

// Both methods put the token into the local store; they differ in whether the backend is told.
class NotificationsRepository {
 public:
  virtual ~NotificationsRepository() = default;
  // The request is made only when an access token is stored; without one the call succeeds and
  // only the store is changed.
  virtual Task<Result<Unit>> updateFCMToken(std::string token) = 0;
  // Makes no request and reports success at once, so a failed write to the store does not show in
  // the result.
  virtual Task<Result<Unit>> setFirstToken(std::string token) = 0;
};

class SubjectNotificationsRepository {
 public:
  virtual ~SubjectNotificationsRepository() = default;
  virtual Task<Result<Unit>> subscribe(std::string subjectId) = 0;
  virtual Task<Result<Unit>> unsubscribe(std::string subjectId) = 0;
};

class FeedbackRepository {
 public:
  virtual ~FeedbackRepository() = default;
  virtual Task<Result<Unit>> sendFeedback(FeedbackRequest request) = 0;
};

class AiAssistantRepository {
 public:
  virtual ~AiAssistantRepository() = default;
};

class AiAssistantRepositoryImpl : public AiAssistantRepository {};

// Base of the three: the client and the store, and one bearer call.
class BearerCaller {
 public:
  BearerCaller(std::shared_ptr<HttpClient> client, std::shared_ptr<KeyValueStore> store)
      : client_(std::move(client)), store_(std::move(store)) {}

 protected:
  // Reads the authorization headers from the store at the time of each call, so a changed access
  // token counts from the next one. Without a body or path parameters, those parts of the request
  // stay unset.
  Task<Result<Unit>> send(std::string method, std::string path, std::optional<std::string> body,
                          std::map<std::string, std::string> pathParameters = {});

  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<KeyValueStore> store_;
};

// BearerCaller is a private base here, as in the two classes below: the methods can use send and
// the shared members, but holders of this type cannot reach them or convert to the base.
class NotificationsRepositoryImpl : public NotificationsRepository, BearerCaller {
 public:
  using BearerCaller::BearerCaller;
  Task<Result<Unit>> updateFCMToken(std::string token) override;
  Task<Result<Unit>> setFirstToken(std::string token) override;
};

class SubjectNotificationsRepositoryImpl : public SubjectNotificationsRepository, BearerCaller {
 public:
  using BearerCaller::BearerCaller;
  // Sends nothing without a push token (always so on this platform).
  Task<Result<Unit>> subscribe(std::string subjectId) override;
  Task<Result<Unit>> unsubscribe(std::string subjectId) override;
};

class FeedbackRepositoryImpl : public FeedbackRepository, BearerCaller {
 public:
  using BearerCaller::BearerCaller;
  Task<Result<Unit>> sendFeedback(FeedbackRequest request) override;
};

}  // namespace quilo
