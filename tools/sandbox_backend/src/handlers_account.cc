// Users: sign-in (password and Google), registration, tokens, password and e-mail
// actions, account deletion; plus the links of the mails the backend "sends".
#include "backend.h"
#include "crypto_util.h"
#include "wire.h"

#include <cmath>

namespace sandbox {
namespace {

// Prefix of the API routes. The mail links further down are registered without it, because they
// are opened from a mail.
const std::string kApi = "quilo2-controller/v1/";

// Wants text on both sides of the first "@" and no space. It then refuses the endings kept for
// accounts without an address, so that no one can register one that the backend makes up itself.
void validateEmail(const std::string& email, const Config& config) {
  auto at = email.find('@');
  bool shaped = at != std::string::npos && at > 0 && at + 1 < email.size() && email.find(' ') == std::string::npos;
  if (!shaped) throw ApiError(400, ApiErrorCode::userRegistrationError, "Not an e-mail address");
  std::string lower = lowerAscii(email);
  for (const std::string& suffix : {config.anonymousEmailSuffix, config.noEmailSuffix}) {
    if (lower.size() >= suffix.size() &&
        lower.compare(lower.size() - suffix.size(), suffix.size(), lowerAscii(suffix)) == 0) {
      throw ApiError(400, ApiErrorCode::userRegistrationError, "Reserved e-mail address");
    }
  }
}

// An empty stored hash marks an account without a password, for example one that signs in through
// Google. It matches no input, not even an empty one.
bool passwordMatches(const User& user, const std::string& password) {
  return !user.passwordHash.empty() && constantTimeEquals(hashPassword(user.salt, password), user.passwordHash);
}

// The flag is mandatory and has two spellings: "True", "1" or an empty value is answered with 400
// and not read as false.
bool parseFlag(const Call& call, const char* name) {
  auto value = call.queryValue(name);
  if (!value) {
    throw ApiError(400, ApiErrorCode::badRequest, std::string("Missing query \"") + name + "\"");
  }
  if (*value == "true") return true;
  if (*value == "false") return false;
  throw ApiError(400, ApiErrorCode::badRequest, std::string("Query \"") + name + "\" must be true or false");
}

// What the sign-in needs from a checked token. The subject is never empty once verifyGoogleIdToken
// returns, but the address may be.
struct GoogleIdentity {
  std::string sub;
  std::string email;
  bool emailVerified = false;
};

// Checks an HS256 identity token of the test issuer: signature, issuer, audience, time.
GoogleIdentity verifyGoogleIdToken(const std::string& token, const Config& config) {
  if (config.googleIssuerSecret.empty()) {
    throw ApiError(400, ApiErrorCode::badTokenProviderError, "Google sign-in is not configured");
  }
  auto firstDot = token.find('.');
  // A missing first dot has to be passed on: npos + 1 wraps to 0, so the search would start again
  // at the beginning of the text.
  auto secondDot = firstDot == std::string::npos ? firstDot : token.find('.', firstDot + 1);
  // Exactly two dots are allowed. In "aaa.bb.c" they stand at 3 and 6, so the payload below is the
  // 2 characters from position 4.
  if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos) {
    throw ApiError(400, ApiErrorCode::jwtParsingError, "Identity token is not a JWT");
  }
  auto header = base64UrlDecode(token.substr(0, firstDot));
  auto payload = base64UrlDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
  auto signature = base64UrlDecode(token.substr(secondDot + 1));
  if (!header || !payload || !signature) {
    throw ApiError(400, ApiErrorCode::jwtParsingError, "Identity token is not Base64url");
  }
  // Parsing runs without exceptions. Broken JSON gives a value that is not an object, which the
  // next test turns into an API error.
  Json headerJson = Json::parse(*header, nullptr, false);
  Json claims = Json::parse(*payload, nullptr, false);
  if (!headerJson.is_object() || !claims.is_object()) {
    throw ApiError(400, ApiErrorCode::jwtParsingError, "Identity token parts are not JSON");
  }
  // The header does not get to choose the algorithm. Anything but HS256, "none" included, ends
  // here before a signature is computed.
  if (stringOr(headerJson, "alg") != "HS256") {
    throw ApiError(400, ApiErrorCode::jwtParsingError, "Identity token algorithm must be HS256");
  }
  // Signed is the encoded text up to the second dot, not the decoded JSON. The result is a raw
  // digest, which is why the signature was decoded before the comparison.
  std::string expected = hmacSha256(config.googleIssuerSecret, token.substr(0, secondDot));
  if (!constantTimeEquals(expected, *signature)) {
    throw ApiError(400, ApiErrorCode::jwtUndefinedError, "Identity token signature is wrong");
  }
  std::string issuer = stringOr(claims, "iss");
  if (issuer != "https://accounts.google.com" && issuer != "accounts.google.com") {
    throw ApiError(400, ApiErrorCode::badTokenProviderError, "Identity token issuer is wrong");
  }
  if (!config.googleAudience.empty()) {
    // The claim may be a text or a list of texts, and one fitting entry is enough. A missing claim
    // becomes a null value, which is neither, so it is refused.
    const Json& aud = claims.contains("aud") ? claims["aud"] : Json();
    bool fits = (aud.is_string() && aud.get<std::string>() == config.googleAudience);
    if (aud.is_array()) {
      for (const Json& item : aud) fits = fits || item == config.googleAudience;
    }
    if (!fits) {
      throw ApiError(400, ApiErrorCode::badTokenProviderError, "Identity token audience is wrong");
    }
  }
  // Kept as a fraction because "exp" and "nbf" are seconds and may have decimals themselves.
  double nowSeconds = static_cast<double>(nowMs()) / 1000.0;
  if (!claims.contains("exp") || !claims["exp"].is_number()) {
    throw ApiError(400, ApiErrorCode::jwtParsingError, "Identity token has no expiry");
  }
  // A token is already expired in its last second: with "exp" 1000 it fails at exactly 1000.0.
  if (claims["exp"].get<double>() <= nowSeconds) {
    throw ApiError(400, ApiErrorCode::expiredJwtToken, "Identity token has expired");
  }
  // "nbf" is optional and gets 60 seconds of tolerance for clocks that differ. The expiry above
  // gets none.
  if (claims.contains("nbf") && claims["nbf"].is_number() && claims["nbf"].get<double>() > nowSeconds + 60) {
    throw ApiError(400, ApiErrorCode::jwtUndefinedError, "Identity token is not valid yet");
  }
  GoogleIdentity identity;
  identity.sub = stringOr(claims, "sub");
  // The subject is the key under which the account is found again, so a token without one is of no
  // use.
  if (identity.sub.empty()) {
    throw ApiError(400, ApiErrorCode::jwtParsingError, "Identity token has no subject");
  }
  identity.email = stringOr(claims, "email");
  const Json verified = claims.contains("email_verified") ? claims["email_verified"] : Json();
  // Accepts the boolean as well as the text "true". A missing claim counts as not verified.
  identity.emailVerified = (verified.is_boolean() && verified.get<bool>()) ||
                           (verified.is_string() && verified.get<std::string>() == "true");
  return identity;
}

}  // namespace

// The handlers keep a pointer to this backend, which must outlive the router. The ones that change
// something share a pattern: read and check all input, change the state, commit, then answer. A
// request that is refused by a check thus leaves no half-made account.
void Backend::installAccountRoutes(Router& router) {
  // Password sign-in: the device joins the account's group.
  router.add("POST", kApi + "users/login", Access::apiKey, [this](Call& call) {
    Json body = call.jsonBody();
    std::string deviceUuid = requireString(body, "deviceUUID");
    std::string username = requireString(body, "username");
    std::string password = requireString(body, "password");
    Device& device = requireDevice(deviceUuid);
    User* user = findUserByEmail(username);
    // An account made without an address is reported as missing, so its placeholder address cannot
    // be used to sign in.
    if (!user || user->anonymous) {
      throw ApiError(404, ApiErrorCode::userNotFound, "No account with this e-mail address");
    }
    if (!passwordMatches(*user, password)) {
      throw ApiError(400, ApiErrorCode::userLoginError, "Wrong password");
    }
    device.groupUuid = user->groupUuid;
    // Copied because the pointer holds only until the list of users changes. After startSession
    // and commit the user is looked up afresh for the answer.
    std::string userUuid = user->uuid;
    Session session = startSession(userUuid, deviceUuid);
    commit();
    return Reply::json(userResponseJson(*findUser(userUuid), session));
  });

  router.add("POST", kApi + "users/register/free", Access::apiKey, [this](Call& call) {
    Json body = call.jsonBody();
    std::string deviceUuid = requireString(body, "deviceUUID");
    std::string username = requireString(body, "username");
    std::string password = requireString(body, "password");
    bool newsletter = requireBool(body, "isNewsletterAllowed");
    // Called for the check alone: a body without these two booleans is refused, but their values
    // play no part here.
    requireBool(body, "hasAppSpecificContent");
    requireBool(body, "isMocAnonymousUser");
    validateEmail(username, config_);
    validatePassword(password);
    // Checked before the account is created, so an unknown device does not leave an account
    // behind.
    requireDevice(deviceUuid);
    if (findUserByEmail(username)) {
      throw ApiError(409, ApiErrorCode::userAlreadyExistsError, "The user already exists");
    }
    User& user = createUser(username, password, "EMAIL", false, newsletter);
    std::string userUuid = user.uuid;
    // The new account brings its group, and the device moves into it. The device is looked up at
    // this point, so no reference has to last through createUser.
    requireDevice(deviceUuid).groupUuid = user.groupUuid;
    Session session = startSession(userUuid, deviceUuid);
    commit();
    return Reply::json(userResponseJson(*findUser(userUuid), session));
  });

  // Turns the account made by pairing into an e-mail account. An address that already
  // has an account signs in to that one when the password matches.
  router.add("POST", kApi + "users/upgrade_anonymous", Access::bearer, [this](Call& call) {
    Json body = call.jsonBody();
    std::string deviceUuid = requireString(body, "deviceUUID");
    std::string username = requireString(body, "username");
    std::string password = requireString(body, "password");
    bool newsletter = requireBool(body, "isNewsletterAllowed");
    requireBool(body, "hasAppSpecificContent");
    requireBool(body, "isMocAnonymousUser");
    validateEmail(username, config_);
    validatePassword(password);
    Device& device = requireDevice(deviceUuid);
    User& me = caller(call);
    if (!me.anonymous) {
      throw ApiError(400, ApiErrorCode::userRegistrationError, "Account already has an e-mail");
    }
    if (User* existing = findUserByEmail(username)) {
      // An existing account without a password offers nothing to compare with, so the address
      // counts as taken.
      if (existing->passwordHash.empty()) {
        throw ApiError(409, ApiErrorCode::userAlreadyExistsError, "The user already exists");
      }
      if (!passwordMatches(*existing, password)) {
        throw ApiError(400, ApiErrorCode::differentExistingUserPassword, "Existing account has another password");
      }
      // The device changes over to the existing account and gets a new session there. The caller's
      // anonymous account is not altered on this path.
      device.groupUuid = existing->groupUuid;
      std::string userUuid = existing->uuid;
      Session session = startSession(userUuid, deviceUuid);
      commit();
      return Reply::json(userResponseJson(*findUser(userUuid), session));
    }
    // The account is converted in place and keeps its id and group. No session is started here, so
    // the answer repeats the caller's own. The address is new and therefore unverified until a
    // mail link is followed.
    me.email = username;
    setPassword(me, password);
    me.newsletterAllowed = newsletter;
    me.verifiedEmail = false;
    me.anonymous = false;
    me.signupChannel = "EMAIL";
    device.groupUuid = me.groupUuid;
    commit();
    return Reply::json(userResponseJson(caller(call), callerSession(call)));
  });

  router.add("POST", kApi + "users/login/google", Access::apiKey, [this](Call& call) {
    Json body = call.jsonBody();
    std::string deviceUuid = requireString(body, "deviceUUID");
    std::string token = requireString(body, "token");
    requireDevice(deviceUuid);
    GoogleIdentity identity = verifyGoogleIdToken(token, config_);
    // The subject is searched before the address, so an account is found again even after its
    // address at Google has changed.
    User* user = nullptr;
    for (User& u : store_.state().users) {
      if (u.googleSub == identity.sub) user = &u;
    }
    if (!user && !identity.email.empty()) {
      user = findUserByEmail(identity.email);
      if (user) user->googleSub = identity.sub;
    }
    if (!user) {
      std::string email = identity.email.empty() ? identity.sub + config_.noEmailSuffix : identity.email;
      user = &createUser(email, "", "GOOGLE", false, false);
      user->googleSub = identity.sub;
    }
    // Google vouches only for the address in the token. An account that carries another address or
    // a placeholder does not become verified by this sign-in.
    if (identity.emailVerified && lowerAscii(user->email) == lowerAscii(identity.email)) {
      user->verifiedEmail = true;
    }
    std::string userUuid = user->uuid;
    requireDevice(deviceUuid).groupUuid = user->groupUuid;
    Session session = startSession(userUuid, deviceUuid);
    commit();
    return Reply::json(userResponseJson(*findUser(userUuid), session));
  });

  // Renews the tokens. The used refresh token stays valid for a short grace period so
  // that several refreshes started at once by one client all succeed.
  router.add("POST", kApi + "refresh_token", Access::none, [this](Call& call) {
    Json body = call.jsonBody();
    std::string refreshToken = requireString(body, "refreshToken");
    int64_t now = nowMs();
    Session* old = nullptr;
    for (Session& s : store_.state().sessions) {
      if (!refreshToken.empty() && s.refreshToken == refreshToken) old = &s;
    }
    // A session whose user no longer exists is treated like an unknown token, so no new session
    // starts for a deleted account.
    if (!old || !findUser(old->userUuid)) {
      throw ApiError(401, ApiErrorCode::roqserverRefreshTokenError, "Unknown refresh token");
    }
    if (old->refreshExpiresAt <= now) {
      throw ApiError(401, ApiErrorCode::refreshTokenExpired, "Refresh token has expired");
    }
    // rotatedAt is 0 until the first use. With a first use at time t, a repeat at t + 60000 ms
    // still works and one at t + 60001 ms is refused.
    if (old->rotatedAt != 0 && now - old->rotatedAt > kRefreshGraceMs) {
      throw ApiError(401, ApiErrorCode::roqserverRefreshTokenError, "Refresh token was already used");
    }
    // Set on the first use only. Setting it again on each repeat would push the grace period on
    // without end.
    if (old->rotatedAt == 0) old->rotatedAt = now;
    // Both ids are copied because startSession may change the list that "old" points into.
    std::string userUuid = old->userUuid;
    std::string deviceUuid = old->deviceUuid;
    Session fresh = startSession(userUuid, deviceUuid);
    commit();
    return Reply::json(tokenJson(fresh));
  });

  router.add("GET", kApi + "users/user", Access::bearer,
             [this](Call& call) { return Reply::json(userResponseJson(caller(call), callerSession(call))); });

  router.add("DELETE", kApi + "users/user", Access::bearer, [this](Call& call) {
    deleteUser(call.userUuid);
    commit();
    return Reply::noContent();
  });

  router.add("PUT", kApi + "users/change_password", Access::bearer, [this](Call& call) {
    Json body = call.jsonBody();
    std::string oldPassword = requireString(body, "oldPassword");
    std::string newPassword = requireString(body, "newPassword");
    User& me = caller(call);
    if (me.passwordHash.empty()) {
      throw ApiError(400, ApiErrorCode::unsupportedPasswordReset, "Account has no password");
    }
    // The current password is tested before the new one is validated, so a caller who does not
    // know it learns that first.
    if (!passwordMatches(me, oldPassword)) {
      throw ApiError(400, ApiErrorCode::unathorizedLoginError, "Current password is wrong");
    }
    validatePassword(newPassword);
    setPassword(me, newPassword);
    commit();
    return Reply::noContent();
  });

  // Sends a reset link; following it with ?password=... sets the new password.
  router.add("POST", kApi + "users/reset_password", Access::apiKey, [this](Call& call) {
    Json body = call.jsonBody();
    std::string lang = requireString(body, "lang");
    std::string username = requireString(body, "username");
    // "de" passes, "deu" and "d1" do not. The casts are needed because isalpha is undefined for
    // negative values, which a plain char can have.
    bool twoLetters = lang.size() == 2 && std::isalpha(static_cast<unsigned char>(lang[0])) &&
                      std::isalpha(static_cast<unsigned char>(lang[1]));
    if (!twoLetters) {
      throw ApiError(400, ApiErrorCode::badRequest, "Language must be a two-letter code");
    }
    User* user = findUserByEmail(username);
    if (!user || user->anonymous) {
      throw ApiError(404, ApiErrorCode::userNotFoundAuth2, "No account with this e-mail address");
    }
    // An account that signs in through Google alone gets no link, since following it would give
    // the account a password it never had.
    if (user->passwordHash.empty()) {
      throw ApiError(400, ApiErrorCode::unsupportedPasswordReset, "Account signs in without a password");
    }
    Mail mail;
    mail.id = newUuid();
    mail.kind = "passwordReset";
    mail.userUuid = user->uuid;
    mail.email = user->email;
    // Whoever holds this token can set a new password, without any other credential, until the
    // link has been used.
    mail.token = randomToken();
    mail.link = call.origin + "/mail/reset/" + mail.token;
    mail.createdAt = nowMs();
    // Putting the mail in the outbox is all the sending there is. The link works because findMail
    // searches this same list.
    store_.state().outbox.push_back(mail);
    commit();
    return Reply::noContent();
  });

  router.add("PUT", kApi + "users/newsletter", Access::bearer, [this](Call& call) {
    bool allowed = parseFlag(call, "newsletterAllowed");
    caller(call).newsletterAllowed = allowed;
    commit();
    return Reply::noContent();
  });

  // Sends a verification link; the consent given with it applies once it is followed.
  router.add("PUT", kApi + "users/email/send_verification", Access::bearer, [this](Call& call) {
    bool allowed = parseFlag(call, "newsletterAllowed");
    User& me = caller(call);
    if (me.anonymous) {
      throw ApiError(400, ApiErrorCode::badRequest, "Account has no e-mail address");
    }
    Mail mail;
    mail.id = newUuid();
    mail.kind = "verification";
    mail.userUuid = me.uuid;
    mail.email = me.email;
    mail.token = randomToken();
    mail.link = call.origin + "/mail/verify/" + mail.token;
    // The choice waits in the mail and not on the user, so it has no effect if the link is never
    // followed.
    mail.newsletterAllowed = allowed;
    mail.createdAt = nowMs();
    store_.state().outbox.push_back(mail);
    commit();
    return Reply::noContent();
  });

  // Finds an unused mail by kind and token. The kind must fit, so a verification link cannot reset
  // a password. The user must still exist, which is why both callers may dereference findUser
  // without a test.
  auto findMail = [this](const std::string& kind, const std::string& token) -> Mail& {
    for (Mail& m : store_.state().outbox) {
      if (m.kind == kind && m.token == token && !m.used && findUser(m.userUuid)) return m;
    }
    throw ApiError(404, ApiErrorCode::notFound, "Link is unknown or was used");
  };

  // The look-up is captured by value: it is a local of this function, and the route runs long
  // after the function has returned.
  router.add("GET", "mail/verify/{token}", Access::none, [this, findMail](Call& call) {
    Mail& mail = findMail("verification", call.param("token"));
    User& user = *findUser(mail.userUuid);
    user.verifiedEmail = true;
    // The choice is optional on a mail. When it is absent the user's setting stays as it was.
    if (mail.newsletterAllowed) user.newsletterAllowed = *mail.newsletterAllowed;
    mail.used = true;
    commit();
    Reply reply;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = "E-mail address verified.\n";
    return reply;
  });

  router.add("GET", "mail/reset/{token}", Access::none, [this, findMail](Call& call) {
    Mail& mail = findMail("passwordReset", call.param("token"));
    auto password = call.queryValue("password");
    if (!password) throw ApiError(400, ApiErrorCode::badRequest, "Missing query \"password\"");
    // Validated before anything changes, so a rejected password leaves the link unused and the
    // user can try again with a better one.
    validatePassword(*password);
    setPassword(*findUser(mail.userUuid), *password);
    // Set before the commit, so that the new password and the spent link are saved together.
    mail.used = true;
    commit();
    Reply reply;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = "Password changed.\n";
    return reply;
  });
}

}  // namespace sandbox
