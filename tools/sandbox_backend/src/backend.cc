/*
 * Holds the backend's shared rules: who is calling, what that caller may touch, and how accounts,
 * sessions and subjects are created and removed. install() hooks authenticate() into the router;
 * it fills the Call with the identity that caller(), callerSession() and the require functions
 * later resolve. Lookups are linear scans over the vectors of the one StateStore and hand out
 * pointers or references into them. Changes stay in memory until commit() prunes dead entries and
 * saves. Refusals are thrown as ApiError.
 */
#include "backend.h"

#include "crypto_util.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace sandbox {
namespace {

// Expired pairing codes stay in the state for one more day, so during that time a lookup can still
// tell an expired code from an unknown one.
constexpr int64_t kExpiredCodeKeepMs = 24 * 3600 * 1000;

// Gives the first match or null. The pointer goes into the vector, so adding or erasing elements
// there can invalidate it; don't keep it across such a change.
template <typename T, typename Pred>
T* findIn(std::vector<T>& items, Pred pred) {
  auto it = std::find_if(items.begin(), items.end(), pred);
  return it == items.end() ? nullptr : &*it;
}

template <typename T, typename Pred>
void eraseIf(std::vector<T>& items, Pred pred) {
  items.erase(std::remove_if(items.begin(), items.end(), pred), items.end());
}

// Length in characters, not bytes.
std::size_t utf8Length(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9; only C3
  // counts, so its length is 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xc0) != 0x80; }));
}

}  // namespace

// Used when the configuration names no keys. The part before the UUID ends in a platform name,
// which platformOfKey depends on.
std::vector<std::string> defaultApiKeys() {
  return {"sandboxquilo2linux-5a1dbb0c-9e8f-4c1e-8d2a-3f6b7c8d9e0f",
          "sandboxquilo2android-0b7e2c55-4a8e-4f0d-9a61-7c2e9d4b3a10"};
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7F can be as plain char.
std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Lengths 8 and 50 are both allowed. The two failures carry different error codes, so a client can
// tell too short from too long.
void validatePassword(const std::string& password) {
  std::size_t length = utf8Length(password);
  if (length < 8) {
    throw ApiError(400, ApiErrorCode::invalidPasswordLength, "Password is shorter than 8");
  }
  if (length > 50) {
    throw ApiError(400, ApiErrorCode::badRequest, "Password is longer than 50");
  }
}

Backend::Backend(Config config, StateStore& store) : config_(std::move(config)), store_(store) {
  if (config_.apiKeys.empty()) config_.apiKeys = defaultApiKeys();
}

void Backend::install(Router& router) {
  // The lambda captures this, so the Backend must outlive the router's use of it.
  router.setAuthenticator([this](Call& call, Access access) { authenticate(call, access); });
  installAccountRoutes(router);
  installDeviceRoutes(router);
  installSubjectRoutes(router);
  installPairingRoutes(router);
  installMiscRoutes(router);
}

// Fills apiKey and platform for key endpoints, or userUuid and accessToken for bearer endpoints.
// With Access::none it returns before touching the call, so handlers there have no caller to rely
// on.
void Backend::authenticate(Call& call, Access access) {
  if (access == Access::none) return;
  auto apiKey = call.header("x-api-key");
  auto authorization = call.header("authorization");

  if (access == Access::apiKey) {
    if (!apiKey || apiKey->empty()) {
      throw ApiError(403, ApiErrorCode::unathorizedRequestWrongAutentication,
                     authorization ? "This endpoint takes the API key, not a bearer token" : "API key is missing");
    }
    bool known = std::any_of(config_.apiKeys.begin(), config_.apiKeys.end(),
                             [&](const std::string& k) { return constantTimeEquals(k, *apiKey); });
    if (!known) throw ApiError(403, ApiErrorCode::wrongApiKey, "Unknown API key");
    call.apiKey = *apiKey;
    call.platform = platformOfKey(*apiKey);
    return;
  }

  if (!authorization) {
    // Sending the wrong kind of credential answers 403, while sending none at all answers 401.
    if (apiKey) {
      throw ApiError(403, ApiErrorCode::unathorizedRequestWrongAutentication,
                     "This endpoint takes a bearer token, not the API key");
    }
    throw ApiError(401, ApiErrorCode::unauthorizedRequest, "Authorization header is missing");
  }
  // "Bearer" followed by nothing (no token stored on the client) is an unknown token.
  const std::string scheme = "bearer";
  std::string lowered = lowerAscii(*authorization);
  // Accepts the bare scheme or the scheme followed by a space, in any letter case; "bearerabc" is
  // refused.
  bool isBearer = lowered == scheme || lowered.rfind(scheme + " ", 0) == 0;
  if (!isBearer) {
    throw ApiError(401, ApiErrorCode::unauthorizedRequest, "Authorization header is not a bearer token");
  }
  // Cut from the original header rather than the lowered copy, since tokens are compared
  // case-sensitively. "Bearer abc" skips 6 + 1 characters and leaves "abc".
  std::string token = authorization->size() > scheme.size() ? authorization->substr(scheme.size() + 1) : std::string();
  Session* session = token.empty() ? nullptr : findSession(token);
  // A session whose user no longer exists is answered like an unknown token.
  if (!session || !findUser(session->userUuid)) {
    throw ApiError(401, ApiErrorCode::tokenDoesNotExisRoqServerError, "Unknown access token");
  }
  if (session->accessExpiresAt <= nowMs()) {
    throw ApiError(401, ApiErrorCode::expiredJwtToken, "Access token has expired");
  }
  call.userUuid = session->userUuid;
  call.accessToken = session->accessToken;

  // Requests sent under a stale identity are allowed but worth seeing in the log.
  auto claimed = call.header("x-user-uuid");
  if (claimed && *claimed != call.userUuid) {
    std::cerr << "sandbox_backend: warning: x-user-uuid " << *claimed << " differs from the token's user "
              << call.userUuid << std::endl;
  }
}

// The 37 characters cut off are the hyphen and a 36-character UUID. A 55-character key has its
// hyphen at index 18; the prefix "sandboxquilo2linux" then ends in "linux".
std::string Backend::platformOfKey(const std::string& key) const {
  // A key is a lower-case prefix ending with the platform name, a hyphen and a UUID.
  if (key.size() <= 37 || key[key.size() - 37] != '-') return "unknown";
  std::string prefix = key.substr(0, key.size() - 37);
  for (const char* platform : {"android", "ios", "macos", "windows", "linux", "web"}) {
    std::string name = platform;
    if (prefix.size() >= name.size() && prefix.compare(prefix.size() - name.size(), name.size(), name) == 0) {
      return name;
    }
  }
  return "unknown";
}

User* Backend::findUser(const std::string& uuid) {
  return findIn(store_.state().users, [&](const User& u) { return u.uuid == uuid; });
}

// Both sides are lowered for the comparison, so an address is found whatever case it was stored
// in.
User* Backend::findUserByEmail(const std::string& email) {
  std::string wanted = lowerAscii(email);
  return findIn(store_.state().users, [&](const User& u) { return lowerAscii(u.email) == wanted; });
}

Group* Backend::findGroup(const std::string& uuid) {
  return findIn(store_.state().groups, [&](const Group& g) { return g.uuid == uuid; });
}

Device* Backend::findDevice(const std::string& uuid) {
  return findIn(store_.state().devices, [&](const Device& d) { return d.uuid == uuid; });
}

Subject* Backend::findSubject(const std::string& uuid) {
  return findIn(store_.state().subjects, [&](const Subject& s) { return s.uuid == uuid; });
}

Session* Backend::findSession(const std::string& accessToken) {
  return findIn(store_.state().sessions, [&](const Session& s) { return s.accessToken == accessToken; });
}

User& Backend::caller(const Call& call) {
  User* user = findUser(call.userUuid);
  if (!user) throw ApiError(401, ApiErrorCode::tokenDoesNotExisRoqServerError, "Unknown user");
  return *user;
}

Session& Backend::callerSession(const Call& call) {
  Session* session = findSession(call.accessToken);
  if (!session) {
    throw ApiError(401, ApiErrorCode::tokenDoesNotExisRoqServerError, "Unknown access token");
  }
  return *session;
}

// A device named in the header wins if it is known; otherwise the session's device is used. The
// result is empty when there is neither, so callers must handle that.
std::string Backend::callerDeviceUuid(const Call& call) {
  auto header = call.header("x-device-uuid");
  if (header && findDevice(*header)) return *header;
  Session* session = findSession(call.accessToken);
  return session ? session->deviceUuid : std::string();
}

Device& Backend::requireDevice(const std::string& uuid) {
  Device* device = findDevice(uuid);
  if (!device) throw ApiError(404, ApiErrorCode::deviceDoesNotExist, "Unknown device " + uuid);
  return *device;
}

// Existence is checked before ownership: an unknown group gives 404, another account's group 403.
void Backend::requireCallerGroup(const Call& call, const std::string& groupUuid) {
  if (!findGroup(groupUuid)) {
    throw ApiError(404, ApiErrorCode::subjectGroupDoesNotExist, "Unknown group " + groupUuid);
  }
  if (caller(call).groupUuid != groupUuid) {
    throw ApiError(403, ApiErrorCode::forbiddenRequest, "Group belongs to another account");
  }
}

Subject& Backend::requireCallerSubject(const Call& call, const std::string& subjectUuid) {
  Subject* subject = findSubject(subjectUuid);
  if (!subject) {
    throw ApiError(404, ApiErrorCode::subjectNotFound, "Unknown subject " + subjectUuid);
  }
  if (subject->groupUuid != caller(call).groupUuid) {
    throw ApiError(403, ApiErrorCode::forbiddenRequest, "Subject belongs to another account");
  }
  return *subject;
}

// Creates the user together with its group and first subject. The returned reference points into
// the users vector, so a later insertion can invalidate it. Nothing is saved until commit().
User& Backend::createUser(const std::string& email, const std::string& password, const std::string& signupChannel,
                          bool anonymous, bool newsletterAllowed) {
  State& state = store_.state();
  int64_t now = nowMs();
  User user;
  user.uuid = newUuid();
  user.email = email.empty() ? user.uuid + config_.anonymousEmailSuffix : email;
  user.groupUuid = newUuid();
  user.signupChannel = signupChannel;
  user.anonymous = anonymous;
  user.newsletterAllowed = newsletterAllowed;
  user.createdAt = now;
  // Without a password, salt and hash are left unset.
  if (!password.empty()) {
    user.salt = newSalt();
    user.passwordHash = hashPassword(user.salt, password);
  }
  state.groups.push_back({user.groupUuid, user.uuid, now});
  // A new group starts with one unnamed baby; the app shows it under a default word.
  state.subjects.push_back({newUuid(), user.groupUuid, "", "DEFAULT_1", "", "", now});
  state.users.push_back(user);
  return state.users.back();
}

void Backend::setPassword(User& user, const std::string& password) {
  user.salt = newSalt();
  user.passwordHash = hashPassword(user.salt, password);
}

Session Backend::startSession(const std::string& userUuid, const std::string& deviceUuid) {
  int64_t now = nowMs();
  Session session;
  session.accessToken = randomToken();
  session.refreshToken = randomToken();
  session.userUuid = userUuid;
  session.deviceUuid = deviceUuid;
  // The configured lifetimes are in seconds and the clock in milliseconds: 3600 becomes 3,600,000.
  session.accessExpiresAt = now + config_.tokenTtlSeconds * 1000;
  session.refreshExpiresAt = now + config_.refreshTtlSeconds * 1000;
  store_.state().sessions.push_back(session);
  return session;
}

void Backend::deleteSubject(const std::string& subjectUuid) {
  State& state = store_.state();
  // The image file goes first, while the record that holds its name still exists.
  if (Subject* subject = findSubject(subjectUuid); subject && !subject->imageFile.empty()) {
    store_.removeFile(subject->imageFile);
  }
  eraseIf(state.videos, [&](const Video& v) { return v.subjectUuid == subjectUuid; });
  eraseIf(state.subscriptions, [&](const Subscription& s) { return s.subjectUuid == subjectUuid; });
  eraseIf(state.subjects, [&](const Subject& s) { return s.uuid == subjectUuid; });
}

// An unknown user is ignored. Pass a string that does not live in the vectors erased here, because
// the predicates keep reading it while elements move.
void Backend::deleteUser(const std::string& userUuid) {
  State& state = store_.state();
  User* user = findUser(userUuid);
  if (!user) return;
  std::string groupUuid = user->groupUuid;
  // Ids are collected first because deleteSubject erases from the very vector this loop walks.
  std::vector<std::string> subjectUuids;
  for (const Subject& s : state.subjects) {
    if (s.groupUuid == groupUuid) subjectUuids.push_back(s.uuid);
  }
  for (const std::string& uuid : subjectUuids) deleteSubject(uuid);
  // Devices outlive the account; they only lose their group.
  for (Device& d : state.devices) {
    if (d.groupUuid == groupUuid) d.groupUuid.clear();
  }
  eraseIf(state.pairingCodes, [&](const PairingCode& p) { return p.groupUuid == groupUuid; });
  eraseIf(state.subscriptions, [&](const Subscription& s) { return s.userUuid == userUuid; });
  eraseIf(state.sessions, [&](const Session& s) { return s.userUuid == userUuid; });
  for (Mail& m : state.outbox) {
    // Mails stay in the outbox but are marked used.
    if (m.userUuid == userUuid) m.used = true;
  }
  eraseIf(state.groups, [&](const Group& g) { return g.uuid == groupUuid; });
  eraseIf(state.users, [&](const User& u) { return u.uuid == userUuid; });
}

// Erasing shifts elements, so pointers and references from the find functions must not be used
// after this call.
void Backend::commit() {
  State& state = store_.state();
  int64_t now = nowMs();
  eraseIf(state.sessions, [&](const Session& s) {
    // A rotatedAt of 0 means not rotated. After a rotation the refresh token counts as dead once
    // the grace period is over, but the session stays while its access token is still valid.
    bool refreshDead = s.refreshExpiresAt <= now || (s.rotatedAt != 0 && now - s.rotatedAt > kRefreshGraceMs);
    return refreshDead && s.accessExpiresAt <= now;
  });
  eraseIf(state.pairingCodes, [&](const PairingCode& p) { return p.expiresAt + kExpiredCodeKeepMs <= now; });
  store_.save();
}

}  // namespace sandbox
