/*
 * Runs a browser sign-in in three steps that hand over through two in-memory maps. authorize
 * checks the request and files it under a random id, which the consent page carries in a hidden
 * field. consent takes that entry out and, when the user allows, files a grant under a random code
 * and redirects with it. token takes the grant out, checks client, redirect and PKCE verifier
 * against it and answers with a signed identity token. Each endpoint purges first, so an entry it
 * finds has not expired.
 */
#include "google_oauth.h"

#include "crypto_util.h"
#include "json_util.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace sandbox {
namespace {

// Routes are written without a leading slash. The consent form puts the slash in front itself, so
// the two must stay in step.
const char kAuthorizePath[] = "o/oauth2/v2/auth";
const char kConsentPath[] = "o/oauth2/v2/auth/consent";
const char kTokenPath[] = "token";

// Quotes are escaped too, because values also land inside double-quoted attributes. The text is
// walked once, so an ampersand added by a replacement is not escaped again.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// With no extra characters allowed, everything outside the unreserved set is percent-encoded: "&"
// becomes %26 and a space %20. A value can therefore not end its parameter early.
std::string uriEscape(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// `uri` with the parameters added to its query, in the given order.
std::string withQuery(const std::string& uri, const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out = uri;
  char separator = out.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : params) {
    out += separator;
    out += uriEscape(name) + "=" + uriEscape(value);
    separator = '&';
  }
  return out;
}

// A native app's redirect (RFC 8252 §7.3): plain http to a loopback host on any port,
// without user information or fragment.
bool isLoopbackRedirect(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  // The texts returned here belong to the parsed URI, so they are compared before it is released.
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool ok = scheme && std::string(scheme) == "http" && host &&
            (std::string(host) == "127.0.0.1" || std::string(host) == "::1" || std::string(host) == "localhost") &&
            !g_uri_get_userinfo(parsed) && !g_uri_get_fragment(parsed);
  g_uri_unref(parsed);
  return ok;
}

// RFC 7636 §4.1: 43 to 128 characters of [A-Z] [a-z] [0-9] "-" "." "_" "~".
bool isPkceText(const std::string& text) {
  if (text.size() < 43 || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
}

// An empty value counts as missing. Callers thus need one test for both cases, and an empty
// "state" is not echoed back.
std::optional<std::string> param(const std::map<std::string, std::string>& params, const std::string& name) {
  auto it = params.find(name);
  if (it == params.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// application/x-www-form-urlencoded into a map; nothing when it does not parse.
std::optional<std::map<std::string, std::string>> decodeForm(const std::string& body) {
  GError* error = nullptr;
  // The form flag also turns "+" into a space. A name sent twice keeps one value, since the result
  // is a hash table.
  GHashTable* table =
      g_uri_parse_params(body.c_str(), static_cast<gssize>(body.size()), "&", G_URI_PARAMS_WWW_FORM, &error);
  if (!table) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::map<std::string, std::string> out;
  GHashTableIter it;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&it, table);
  // Keys and values belong to the table, so they are copied into the map before the table is
  // released.
  while (g_hash_table_iter_next(&it, &key, &value)) {
    out[static_cast<const char*>(key)] = value ? static_cast<const char*>(value) : "";
  }
  g_hash_table_unref(table);
  return out;
}

const char kStyle[] =
    "body { font-family: sans-serif; background: #f1f3f4; margin: 0; padding: 40px; }\n"
    "main { max-width: 420px; margin: 0 auto; background: #fff; border-radius: 8px; "
    "padding: 32px; }\n"
    "h1 { font-size: 22px; font-weight: normal; }\n"
    "input[type=email] { width: 100%; box-sizing: border-box; padding: 8px; margin: 8px 0 24px; }\n"
    ".actions { display: flex; justify-content: flex-end; gap: 12px; }\n"
    "button { font-size: 14px; padding: 8px 24px; border-radius: 4px; border: 1px solid #dadce0; "
    "background: #fff; color: #1a73e8; cursor: pointer; }\n"
    "button#allow { background: #1a73e8; color: #fff; border-color: #1a73e8; }\n"
    ".small { color: #5f6368; font-size: 12px; word-break: break-all; }\n";

// The title is escaped here but the body is inserted as it stands, so callers must escape every
// piece of text they put into it.
std::string document(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>" +
         htmlEscape(title) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<main>\n" + body +
         "</main>\n</body>\n</html>\n";
}

Reply htmlReply(int status, std::string html) {
  Reply reply;
  reply.status = status;
  reply.contentType = "text/html; charset=utf-8";
  reply.body = std::move(html);
  // Pages must not be cached: the consent page holds a request id that works for one decision, and
  // a stored copy would submit an id that is gone.
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// Google's way of refusing a request whose client or redirect cannot be trusted: a page, no
// redirect.
Reply errorPage(int status, const std::string& error, const std::string& description) {
  std::string body = "<h1>Error " + std::to_string(status) + ": " + htmlEscape(error) + "</h1>\n<p id=\"error\">" +
                     htmlEscape(description) + "</p>\n";
  return htmlReply(status, document("Error " + std::to_string(status) + " (" + error + ")", body));
}

// The caller picks the status: authorize, reached by GET, uses 302, while consent uses 303 so that
// the browser follows its POST with a GET. The address can hold a code, hence no caching.
Reply redirectTo(int status, const std::string& location) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", location);
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// An error answer of the token endpoint (RFC 6749 §5.2).
Reply tokenError(int status, const std::string& error, const std::string& description) {
  // The ordered type keeps the fields in the order they are set, so "error" comes first in the
  // answer.
  OrderedJson body;
  body["error"] = error;
  body["error_description"] = description;
  Reply reply = Reply::json(body, status);
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headers.emplace_back("Pragma", "no-cache");
  return reply;
}

// The consent page: who asks, for what, the test account and the two answers.
Reply consentPage(const std::string& clientId, const std::string& scope, const std::string& requestId,
                  const std::string& email, const std::string& redirect) {
  // Client, scope and redirect come from the request, so each is escaped before it enters the
  // page. Both buttons share the name "decision", and the browser submits the value of the one
  // pressed.
  std::string body;
  body += "<h1>Sign in with Google (sandbox)</h1>\n";
  body += "<p><b id=\"client\">" + htmlEscape(clientId) + "</b> wants to access your Google Account.</p>\n";
  body += "<p>This will allow it to see your e-mail address (scope <code id=\"scope\">" + htmlEscape(scope) +
          "</code>).</p>\n";
  body += "<form method=\"post\" action=\"/" + std::string(kConsentPath) + "\">\n";
  // The id is the form's one link to the stored request. Redirect, scope and challenge stay on the
  // server, so the form cannot alter them.
  body += "<input type=\"hidden\" name=\"request\" value=\"" + htmlEscape(requestId) + "\">\n";
  body += "<label for=\"email\">Test account</label>\n";
  body += "<input id=\"email\" name=\"email\" type=\"email\" value=\"" + htmlEscape(email) + "\">\n";
  body += "<div class=\"actions\">\n";
  body += "<button id=\"deny\" type=\"submit\" name=\"decision\" value=\"deny\">Deny</button>\n";
  body += "<button id=\"allow\" type=\"submit\" name=\"decision\" value=\"allow\">Allow</button>\n";
  body += "</div>\n</form>\n";
  body += "<p class=\"small\">Answers go to <span id=\"redirect\">" + htmlEscape(redirect) + "</span></p>\n";
  return htmlReply(200, document("Sign in - Google Accounts (sandbox)", body));
}

}  // namespace

// The address is lower-cased first, so its spelling does not change the subject. The first 20
// hexadecimal digits of its hash are each reduced to a decimal one, for example c (12) to 2. The
// leading 1 makes 21 digits that never start with zero.
std::string GoogleOAuth::subjectOf(const std::string& email) {
  // Google's subjects are long decimal numbers; this one is stable for an address.
  std::string lowered = email;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string hex = sha256Hex(lowered);
  std::string sub = "1";
  for (std::size_t i = 0; i < 20; ++i) {
    int value = g_ascii_xdigit_value(hex[i]);
    sub += static_cast<char>('0' + value % 10);
  }
  return sub;
}

// The handlers keep a pointer to this object, so it must outlive the router. None of the routes
// asks the router for a credential; token checks the client's id and secret itself.
void GoogleOAuth::install(Router& router) {
  router.add("GET", kAuthorizePath, Access::none, [this](Call& call) { return authorize(call); });
  router.add("POST", kConsentPath, Access::none, [this](Call& call) { return consent(call); });
  router.add("POST", kTokenPath, Access::none, [this](Call& call) { return token(call); });
}

// Drops entries whose expiry has been reached, including those expiring in this very millisecond.
// erase returns the following element, so the walk goes on without touching the removed one.
void GoogleOAuth::purge() {
  int64_t now = nowMs();
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->second.expiresAt <= now ? pending_.erase(it) : std::next(it);
  }
  for (auto it = grants_.begin(); it != grants_.end();) {
    it = it->second.expiresAt <= now ? grants_.erase(it) : std::next(it);
  }
}

// The order of the checks decides where an error goes. Client and redirect address are settled
// first and fail with a page, because until then there is no address to which an answer may be
// sent.
Reply GoogleOAuth::authorize(const Call& call) {
  purge();
  if (config_.issuerSecret.empty()) {
    return errorPage(503, "server_error",
                     "Google sign-in is not configured: start the sandbox with "
                     "--google-issuer-secret.");
  }
  const auto& q = call.query;
  auto clientId = param(q, "client_id");
  if (!clientId) return errorPage(400, "invalid_request", "Missing required parameter: client_id");
  if (!constantTimeEquals(*clientId, config_.clientId)) {
    return errorPage(401, "invalid_client", "The OAuth client was not found.");
  }
  auto redirectUri = param(q, "redirect_uri");
  if (!redirectUri) {
    return errorPage(400, "invalid_request", "Missing required parameter: redirect_uri");
  }
  if (!isLoopbackRedirect(*redirectUri)) {
    return errorPage(400, "redirect_uri_mismatch",
                     "This client may only redirect to a loopback address: http://127.0.0.1:PORT, "
                     "http://[::1]:PORT or http://localhost:PORT.");
  }

  // From here the redirect address is trusted: errors go back to it (RFC 6749 §4.1.2.1).
  auto state = param(q, "state");
  // Sends an error back to the client together with its "state", if it gave one, so that it can
  // match the answer to its request. The lambda refers to locals and must not outlive this call.
  auto redirectError = [&](const std::string& error, const std::string& description) {
    std::vector<std::pair<std::string, std::string>> params = {{"error", error}, {"error_description", description}};
    if (state) params.emplace_back("state", *state);
    return redirectTo(302, withQuery(*redirectUri, params));
  };
  auto responseType = param(q, "response_type");
  if (!responseType) return redirectError("invalid_request", "Missing required parameter: response_type");
  if (*responseType != "code") {
    return redirectError("unsupported_response_type", "Only response_type=code is supported.");
  }
  auto scope = param(q, "scope");
  if (!scope) return redirectError("invalid_request", "Missing required parameter: scope");
  auto challenge = param(q, "code_challenge");
  auto method = param(q, "code_challenge_method");
  if (!challenge) {
    return redirectError("invalid_request", "This client must send a PKCE code_challenge.");
  }
  // A missing method is refused as well, because RFC 7636 reads it as "plain", which the token
  // endpoint does not implement.
  if (!method || *method != "S256") {
    return redirectError("invalid_request", "code_challenge_method must be S256.");
  }
  // A 32-byte digest is 43 characters in unpadded Base64. isPkceText also admits "." and "~",
  // which a verifier may contain but URL-safe Base64 does not, so these are excluded separately.
  if (challenge->size() != 43 || !isPkceText(*challenge) || challenge->find_first_of(".~") != std::string::npos) {
    return redirectError("invalid_request",
                         "code_challenge must be a SHA-256 digest in URL-safe Base64 without padding.");
  }

  Pending pending;
  pending.clientId = *clientId;
  pending.redirectUri = *redirectUri;
  pending.codeChallenge = *challenge;
  pending.scope = *scope;
  pending.state = state;
  pending.nonce = param(q, "nonce");
  // The lifetime is set in seconds and the clock runs in milliseconds: the default of 600 puts the
  // expiry 600000 ms ahead.
  pending.expiresAt = nowMs() + config_.codeTtlSeconds * 1000;
  std::string requestId = randomToken();
  pending_[requestId] = pending;

  return consentPage(*clientId, *scope, requestId, config_.testEmail, *redirectUri);
}

Reply GoogleOAuth::consent(const Call& call) {
  purge();
  if (call.contentType() != "application/x-www-form-urlencoded") {
    return errorPage(400, "invalid_request", "The consent form was not sent as a form.");
  }
  auto form = decodeForm(call.body);
  if (!form) return errorPage(400, "invalid_request", "The consent form does not parse.");
  auto requestId = param(*form, "request");
  // A form without an id is treated like one with an unknown id, so both end in the same error
  // page.
  auto found = requestId ? pending_.find(*requestId) : pending_.end();
  if (found == pending_.end()) {
    return errorPage(400, "invalid_request", "This sign-in request is unknown, expired or already answered.");
  }
  // Copied because erasing invalidates the iterator. The entry goes before the decision is
  // examined, so a bad address or an unknown decision also uses up the request and the user has to
  // start again from the client.
  Pending pending = found->second;
  pending_.erase(found);  // one decision per request

  auto decision = param(*form, "decision").value_or("");
  std::vector<std::pair<std::string, std::string>> params;
  if (decision == "deny") {
    params.emplace_back("error", "access_denied");
  } else if (decision == "allow") {
    std::string email = param(*form, "email").value_or("");
    auto at = email.find('@');
    // Asks for at least one character on each side of the first "@": "a@b" passes, "@b" and "a@"
    // do not.
    if (at == std::string::npos || at == 0 || at + 1 == email.size()) {
      return errorPage(400, "invalid_request", "The test account needs an e-mail address.");
    }
    // The grant repeats what authorize accepted, so that token compares with those values. "state"
    // is left out because it is needed only for the redirect below.
    Grant grant;
    grant.clientId = pending.clientId;
    grant.redirectUri = pending.redirectUri;
    grant.codeChallenge = pending.codeChallenge;
    grant.scope = pending.scope;
    grant.nonce = pending.nonce;
    grant.email = email;
    // The code gets a full lifetime of its own, counted from the decision and not from the start
    // of the request.
    grant.expiresAt = nowMs() + config_.codeTtlSeconds * 1000;
    std::string code = randomToken();
    grants_[code] = grant;
    params.emplace_back("code", code);
    params.emplace_back("scope", pending.scope);
  } else {
    return errorPage(400, "invalid_request", "The decision must be allow or deny.");
  }
  // Applies to both answers, so a client can match a refusal to its request as well as a code.
  if (pending.state) params.emplace_back("state", *pending.state);
  return redirectTo(303, withQuery(pending.redirectUri, params));
}

// Accepts the same parameters as JSON or as a form. The client is checked before the code is
// looked up, so a wrong secret leaves the code usable, whereas a mistake found after the look-up
// uses it up.
Reply GoogleOAuth::token(const Call& call) {
  purge();
  if (config_.issuerSecret.empty()) {
    return tokenError(500, "server_error",
                      "Google sign-in is not configured: start the sandbox with "
                      "--google-issuer-secret.");
  }
  std::map<std::string, std::string> params;
  std::string type = call.contentType();
  if (type == "application/json") {
    // The last argument turns exceptions off. Broken JSON then yields a discarded value, which is
    // not an object and so meets the same error as an array.
    Json body = Json::parse(call.body, nullptr, false);
    if (!body.is_object()) return tokenError(400, "invalid_request", "The body is not a JSON object.");
    for (const auto& [name, value] : body.items()) {
      // Numbers and booleans are refused and not converted, so that the later comparisons work on
      // exactly the text the client sent.
      if (!value.is_string()) {
        return tokenError(400, "invalid_request", "Parameter " + name + " must be a text.");
      }
      params[name] = value.get<std::string>();
    }
  } else if (type == "application/x-www-form-urlencoded") {
    auto form = decodeForm(call.body);
    if (!form) return tokenError(400, "invalid_request", "The form does not parse.");
    params = std::move(*form);
  } else {
    return tokenError(400, "invalid_request", "Send a JSON object or a form.");
  }

  auto grantType = param(params, "grant_type");
  if (!grantType) return tokenError(400, "invalid_request", "Missing required parameter: grant_type");
  if (*grantType != "authorization_code") {
    return tokenError(400, "unsupported_grant_type", "Invalid grant_type: " + *grantType);
  }
  auto clientId = param(params, "client_id");
  auto clientSecret = param(params, "client_secret");
  // A missing value and a wrong one get the same answer. The presence tests must stand first,
  // since the comparisons read the optionals.
  if (!clientId || !clientSecret || !constantTimeEquals(*clientId, config_.clientId) ||
      !constantTimeEquals(*clientSecret, config_.clientSecret)) {
    return tokenError(401, "invalid_client", "Unauthorized");
  }
  auto code = param(params, "code");
  if (!code) return tokenError(400, "invalid_request", "Missing required parameter: code");
  auto found = grants_.find(*code);
  if (found == grants_.end()) return tokenError(400, "invalid_grant", "Malformed auth code.");
  // Copied before the erase below, which would leave a reference into the map dangling.
  Grant grant = found->second;
  grants_.erase(found);  // a code is good for one exchange, whatever its outcome

  if (!constantTimeEquals(grant.clientId, *clientId)) {
    return tokenError(400, "invalid_grant", "The code was issued to another client.");
  }
  auto redirectUri = param(params, "redirect_uri");
  if (!redirectUri || *redirectUri != grant.redirectUri) {
    return tokenError(400, "redirect_uri_mismatch", "Bad Request");
  }
  auto verifier = param(params, "code_verifier");
  if (!verifier) return tokenError(400, "invalid_grant", "Missing code verifier.");
  // Repeats the client's calculation and compares it with the stored challenge. The raw digest is
  // needed: 32 bytes encode to 43 characters, while the 64-character hexadecimal form would give
  // 86 and never match.
  if (!isPkceText(*verifier) || !constantTimeEquals(base64UrlEncode(sha256Raw(*verifier)), grant.codeChallenge)) {
    return tokenError(400, "invalid_grant", "Invalid code verifier.");
  }

  OrderedJson answer;
  answer["access_token"] = randomToken();
  answer["expires_in"] = 3599;
  answer["scope"] = grant.scope;
  answer["token_type"] = "Bearer";
  answer["id_token"] = idToken(grant);
  Reply reply = Reply::json(answer);
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headers.emplace_back("Pragma", "no-cache");
  return reply;
}

// Builds header, claims and signature, each in unpadded Base64 and joined by dots. Times are in
// whole seconds, as JWT requires, so the millisecond clock is divided first.
std::string GoogleOAuth::idToken(const Grant& grant) const {
  OrderedJson header;
  header["alg"] = "HS256";
  header["typ"] = "JWT";
  int64_t now = nowMs() / 1000;
  OrderedJson claims;
  claims["iss"] = "https://accounts.google.com";
  claims["azp"] = grant.clientId;
  claims["aud"] = grant.clientId;
  // Derived from the address alone, so signing in again with the same test account yields the same
  // subject and leads users/login/google to the same user.
  claims["sub"] = subjectOf(grant.email);
  claims["email"] = grant.email;
  claims["email_verified"] = true;
  // Present only when the client sent one, so that it can tie the token to its own request.
  if (grant.nonce) claims["nonce"] = *grant.nonce;
  claims["iat"] = now;
  claims["exp"] = now + config_.idTokenTtlSeconds;
  // The signature covers this exact text. Serialising the JSON again after signing could change a
  // byte and make the check fail.
  std::string signingInput = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
  return signingInput + "." + base64UrlEncode(hmacSha256(config_.issuerSecret, signingInput));
}

}  // namespace sandbox
