// Push-notification subscriptions and feedback.
#include "backend.h"
#include "crypto_util.h"
#include "wire.h"

namespace sandbox {
namespace {

// Keeps push tokens and per-baby subscriptions, and stores user feedback with its attachments. A
// subscription is identified by user, device and baby together, and the subscribe and unsubscribe
// handlers must match on the same three values. Feedback is checked and decoded completely before
// files are written, and its record joins the state last.
const std::string kApi = "quilo2-controller/v1/";

}  // namespace

void Backend::installMiscRoutes(Router& router) {
  router.add("PUT", kApi + "notifications/update", Access::bearer, [this](Call& call) {
    Json body = call.jsonBody();
    std::string token = requireString(body, "fcmToken");
    // A session whose device is no longer known is not an error: the token is dropped and the
    // reply is still 204.
    if (Device* device = findDevice(callerDeviceUuid(call))) device->fcmToken = token;
    commit();
    return Reply::noContent();
  });

  router.add("POST", kApi + "notifications/subject_subscribe", Access::bearer, [this](Call& call) {
    Json body = call.jsonBody();
    std::string token = requireString(body, "fcmToken");
    std::string subjectUuid = requireString(body, "subjectUUID");
    requireCallerSubject(call, subjectUuid);
    std::string deviceUuid = callerDeviceUuid(call);
    State& state = store_.state();
    // Removing the old entry before adding the new one keeps one entry per user, device and baby.
    // Subscribing with token A and then with token B leaves a single entry holding B.
    std::erase_if(state.subscriptions, [&](const Subscription& s) {
      return s.userUuid == call.userUuid && s.deviceUuid == deviceUuid && s.subjectUuid == subjectUuid;
    });
    state.subscriptions.push_back({call.userUuid, deviceUuid, subjectUuid, token, nowMs()});
    commit();
    return Reply::noContent();
  });

  // Idempotent: ends this device's subscription to the baby, if any.
  router.add("POST", kApi + "notifications/subject_unsubscribe/{subjectId}", Access::bearer, [this](Call& call) {
    std::string subjectUuid = requireCallerSubject(call, call.param("subjectId")).uuid;
    std::string deviceUuid = callerDeviceUuid(call);
    std::erase_if(store_.state().subscriptions, [&](const Subscription& s) {
      return s.userUuid == call.userUuid && s.deviceUuid == deviceUuid && s.subjectUuid == subjectUuid;
    });
    commit();
    return Reply::noContent();
  });

  // Attachments arrive in standard Base64; they are stored decoded beside the state.
  router.add("POST", kApi + "feedback", Access::bearer, [this](Call& call) {
    // The limit applies to the raw body, where Base64 turns every 3 attachment bytes into 4
    // characters, and is tested before the JSON is parsed. A body of exactly the limit passes.
    if (call.body.size() > config_.maxFeedbackBytes) {
      throw ApiError(413, ApiErrorCode::fileExceededsLimit, "Feedback is too large");
    }
    Json body = call.jsonBody();
    Feedback entry;
    entry.id = newUuid();
    entry.userUuid = call.userUuid;
    entry.deviceUuid = callerDeviceUuid(call);
    entry.message = requireString(body, "message");
    entry.category = requireString(body, "category");
    entry.email = optionalString(body, "email").value_or("");
    entry.createdAt = nowMs();
    // An absent member stays empty and is no error; text that does not decode ends the request
    // with a 400 naming the member.
    auto decode = [](const std::optional<std::string>& text, const char* member) {
      std::optional<std::string> bytes;
      if (text) {
        bytes = base64Decode(*text);
        if (!bytes) {
          throw ApiError(400, ApiErrorCode::badRequest, std::string("Member \"") + member + "\" is not Base64");
        }
      }
      return bytes;
    };
    // Both attachments are decoded before either is written, so a bad image cannot leave a log
    // file behind without a record.
    auto log = decode(optionalString(body, "log"), "log");
    auto image = decode(optionalString(body, "image"), "image");
    if (log) entry.logFile = store_.writeFile("feedback/" + entry.id + ".log", *log);
    if (image) entry.imageFile = store_.writeFile("feedback/" + entry.id + ".image", *image);
    store_.state().feedback.push_back(entry);
    commit();
    return Reply::noContent();
  });
}

}  // namespace sandbox
