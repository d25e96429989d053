// Pairing codes: five digits that let a second device join the producer's group.
#include "backend.h"
#include "crypto_util.h"
#include "wire.h"

#include <algorithm>

namespace sandbox {
namespace {

// Creates, redeems and deletes the short codes that bring a second device into a group. Generating
// picks or creates the account, puts the producer's device in its group, stores a code with an
// expiry time and starts a session. Consuming looks the code up, puts the other device in the same
// group and starts a session for the same account, so both replies have one shape.
const std::string kApi = "quilo2-controller/v1/";

OrderedJson pairingCodeResponse(const std::string& code, const User& user, const Session& session) {
  OrderedJson body;
  body["code"] = code;
  body["user"] = userResponseJson(user, session);
  return body;
}

}  // namespace

void Backend::installPairingRoutes(Router& router) {
  // The producer asks for a code. Without a group, a device that is not signed in gets
  // a new account without e-mail (and its group) first.
  router.add("POST", kApi + "pairing_codes/generate", Access::apiKey, [this](Call& call) {
    Json body = call.jsonBody();
    std::string deviceUuid = requireString(body, "deviceUUID");
    std::optional<std::string> groupUuid = optionalString(body, "groupUUID");
    // Checked before an account may be created, so an unknown device does not leave an unused
    // account behind.
    requireDevice(deviceUuid);

    std::string userUuid;
    if (groupUuid) {
      Group* group = findGroup(*groupUuid);
      if (!group) {
        throw ApiError(404, ApiErrorCode::subjectGroupDoesNotExist, "Unknown group " + *groupUuid);
      }
      // This check is what makes the unconditional dereference of findUser below valid for an
      // existing group.
      if (!findUser(group->ownerUuid)) {
        throw ApiError(404, ApiErrorCode::userSubjectGroupDoesNotExist, "Group has no account");
      }
      userUuid = group->ownerUuid;
    } else {
      userUuid = createUser("", "", "ANONYMOUS", true, false).uuid;
    }
    User& user = *findUser(userUuid);
    requireDevice(deviceUuid).groupUuid = user.groupUuid;

    State& state = store_.state();
    const int64_t now = nowMs();
    std::string code;
    // Draws until a code is free. With five digits there are 100000 values, so clashes are
    // expected as codes pile up; after 1000 failed draws the request ends with a 500 instead of
    // looping on.
    for (int attempt = 0; attempt < 1000 && code.empty(); ++attempt) {
      std::string candidate = randomDigits(5);
      auto clash = std::find_if(state.pairingCodes.begin(), state.pairingCodes.end(),
                                [&](const PairingCode& p) { return p.code == candidate; });
      if (clash == state.pairingCodes.end()) {
        // An expired code gives up its value only when it is drawn again. Until then it stays in
        // the list, which lets consume answer 410 for it rather than 404.
        code = candidate;
      } else if (clash->expiresAt <= now) {
        state.pairingCodes.erase(clash);
        code = candidate;
      }
    }
    if (code.empty()) {
      throw ApiError(500, ApiErrorCode::internalServerError, "No free pairing code");
    }
    // Times are in milliseconds and the setting is in seconds: a setting of 300 would expire the
    // code 300000 after now.
    state.pairingCodes.push_back(
        {code, user.groupUuid, userUuid, deviceUuid, now, now + config_.pairingTtlSeconds * 1000});
    Session session = startSession(userUuid, deviceUuid);
    commit();
    return Reply::json(pairingCodeResponse(code, *findUser(userUuid), session));
  });

  // The consumer sends the code and joins the producer's group. A code serves any number
  // of consumers until it expires or the producer deletes it.
  router.add("POST", kApi + "pairing_codes/consume", Access::apiKey, [this](Call& call) {
    Json body = call.jsonBody();
    std::string deviceUuid = requireString(body, "deviceUUID");
    std::string code = requireString(body, "code");
    requireDevice(deviceUuid);
    PairingCode* found = nullptr;
    for (PairingCode& p : store_.state().pairingCodes) {
      // The loop keeps the last match, but generate never stores a code that is already in the
      // list, so there is at most one.
      if (p.code == code) found = &p;
    }
    if (!found || !findUser(found->userUuid)) {
      throw ApiError(404, ApiErrorCode::pairingCodeNotFound, "Unknown pairing code");
    }
    // A code is already expired at the exact millisecond of expiresAt, the same boundary generate
    // uses when it reuses a value.
    if (found->expiresAt <= nowMs()) {
      throw ApiError(410, ApiErrorCode::pairingCodeExpired, "Pairing code has expired");
    }
    std::string userUuid = found->userUuid;
    User& user = *findUser(userUuid);
    requireDevice(deviceUuid).groupUuid = user.groupUuid;
    Session session = startSession(userUuid, deviceUuid);
    commit();
    return Reply::json(pairingCodeResponse(code, *findUser(userUuid), session));
  });

  router.add("DELETE", kApi + "pairing_codes", Access::bearer, [this](Call& call) {
    auto code = call.queryValue("pairingCode");
    if (!code) throw ApiError(400, ApiErrorCode::badRequest, "Missing query pairingCode");
    State& state = store_.state();
    auto it = std::find_if(state.pairingCodes.begin(), state.pairingCodes.end(),
                           [&](const PairingCode& p) { return p.code == *code; });
    if (it == state.pairingCodes.end()) {
      throw ApiError(404, ApiErrorCode::pairingCodeNotFound, "Unknown pairing code");
    }
    // Ownership is judged by group, so any account in the code's group may delete it, whichever
    // device asked for it. Expiry is not looked at, so an expired code can be deleted too.
    if (it->groupUuid != caller(call).groupUuid) {
      throw ApiError(403, ApiErrorCode::forbiddenRequest, "Code belongs to another account");
    }
    state.pairingCodes.erase(it);
    commit();
    return Reply::noContent();
  });
}

}  // namespace sandbox
