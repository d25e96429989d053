/*
 * Runs a sign-in as one coroutine: it makes fresh random values, starts a loopback listener, sends
 * the browser to the authorization address and waits for the first request. Only when that request
 * returns the right state is its code exchanged for a token. The code verifier stays in this
 * process until the exchange; the browser carries just its hash. `waiting_` links separate calls,
 * letting a new sign-in or signOut close a listener that still waits. Refused or abandoned
 * sign-ins give an empty optional, while exceptions report failures of the flow itself.
 */
#include "usecase/google_sign_in_desktop.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "base/channels.h"
#include "base/exceptions.h"
#include "base/gobject_ptr.h"
#include "helper/platform_helper.h"
#include "localization/localizations.h"
#include "network/api_client.h"
#include "network/http_client.h"
#include "network/loopback_listener.h"
#include "plugin_api/url_launcher.h"
#include "quilo/build_config.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {

// Exactly 64 characters, so a six-bit value always indexes one of them; all of them are allowed in
// a PKCE verifier.
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The longest verifier PKCE allows; the shortest is 43.
constexpr std::size_t kCodeVerifierLength = 128;

// Bytes from the kernel's cryptographically secure generator.
std::string secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from `filled` until the whole buffer is random.
  while (filled < count) {
    const ssize_t n = getrandom(bytes.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception("no secure random source");
    }
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Rewrites standard Base64 into the URL-safe form. The bytes FB FF encode to "+/8=" and come out
// as "-_8".
std::string base64UrlWithoutPadding(const guchar* data, gsize size) {
  const GMallocPtr<gchar> encoded(g_base64_encode(data, size));
  const std::string text = encoded.get();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '+')
      out += '-';
    else if (c == '/')
      out += '_';
    else if (c != '=')
      out += c;
  }
  return out;
}

std::string escaped(const std::string& value) {
  // No reserved character is exempted and FALSE also encodes non-ASCII bytes, so "a b&c" becomes
  // "a%20b%26c" and cannot split the query.
  const GMallocPtr<gchar> e(g_uri_escape_string(value.c_str(), nullptr, FALSE));
  return e.get();
}

// Goes over the input once, so the "&" of an entity it has just written is not escaped again.
// Covering both quote characters makes the result fit for quoted attributes such as `lang` as well
// as for element text.
std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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

// The loop visits all bytes and gathers differences in `diff`, so its running time does not tell
// how many leading characters matched. Only a difference in length returns early.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// One page layout: the title, a first-level heading and the "Back" button linking to the app.
std::string page(const AppLocalizations& texts, std::string_view title, std::string_view heading) {
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"" + htmlEscaped(texts.localeName()) + "\">\n<head>\n";
  html += "<meta charset=\"UTF-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  html += "<title>" + htmlEscaped(title) + "</title>\n";
  html +=
      "<style>\n"
      "body { font-family: sans-serif; text-align: center; margin: 0; padding: 50px; }\n"
      "button { background-color: #007BFF; color: #FFFFFF; font-size: 16px; padding: 10px 20px; border: none;"
      " border-radius: 5px; cursor: pointer; }\n"
      "button:hover { background-color: #0056B3; }\n"
      "</style>\n</head>\n<body>\n";
  html += "<h1>" + htmlEscaped(heading) + "</h1>\n";
  html += "<a href=\"quilo-lite://\"><button type=\"button\">" + htmlEscaped(texts.general_back()) + "</button></a>\n";
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace

// Leaves `languageCode` empty, which makes startLocalServer fall back to the platform's language.
GoogleSignInSettings GoogleSignInSettings::fromBuild() {
  GoogleSignInSettings s;
  s.authorizationEndpoint = build::kGoogleAuthorizationEndpoint;
  s.tokenEndpoint = build::kGoogleTokenEndpoint;
  s.clientId = build::kGoogleClientId;
  s.clientSecret = build::kGoogleClientSecret;
  s.loopbackPort = static_cast<uint16_t>(build::kGoogleLoopbackPort);
  s.timeout = std::chrono::seconds(build::kGoogleSignInTimeoutSeconds);
  return s;
}

std::string loopbackRedirectUri(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

GoogleSignInHelperDesktop::GoogleSignInHelperDesktop(std::shared_ptr<HttpClient> client, GoogleSignInSettings settings,
                                                     LauncherLookup launcher)
    : client_(std::move(client)), settings_(std::move(settings)), launcher_(std::move(launcher)) {
  if (!launcher_) {
    // The channel is looked up at each sign-in, not at construction, so the plugin may be
    // registered after this helper is built.
    launcher_ = [] { return channel<plugin_api::UrlLauncher>(plugin_api::kUrlLauncherChannel); };
  }
}

std::string GoogleSignInHelperDesktop::generateCodeVerifier() {
  // 256 is a multiple of 64: the low six bits of a uniform byte are uniform.
  const std::string bytes = secureRandomBytes(kCodeVerifierLength);
  std::string verifier;
  verifier.reserve(kCodeVerifierLength);
  // The mask keeps the low six bits: byte 193 (0xC1) gives index 1, the letter "B".
  for (unsigned char b : bytes) verifier += kUrlSafeAlphabet[b & 0x3f];
  return verifier;
}

std::string GoogleSignInHelperDesktop::generateCodeChallenge(const std::string& codeVerifier) {
  g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(codeVerifier.data()),
                    static_cast<gssize>(codeVerifier.size()));
  guint8 digest[32];
  // Goes in as the buffer's capacity and comes back as the number of bytes written, 32 for
  // SHA-256.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  // S256 encodes the raw digest bytes; encoding their hexadecimal text would give a challenge that
  // the server cannot match to the verifier.
  return base64UrlWithoutPadding(digest, length);
}

std::string GoogleSignInHelperDesktop::generateRandomToken() {
  const std::string bytes = secureRandomBytes(32);
  return base64UrlWithoutPadding(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
}

std::string GoogleSignInHelperDesktop::authorizationUrl(const GoogleSignInSettings& settings,
                                                        const std::string& redirectUri,
                                                        const std::string& codeChallenge, const std::string& nonce,
                                                        const std::string& state) {
  std::string url = settings.authorizationEndpoint;
  // An endpoint that already has a query is extended: ".../auth?x=1" continues with "&client_id=",
  // a plain ".../auth" with "?client_id=".
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += "client_id=" + escaped(settings.clientId);
  url += "&redirect_uri=" + redirectUri;  // not percent-encoded: the server compares it as sent
  url += "&response_type=code";
  url += "&code_challenge=" + escaped(codeChallenge);
  url += "&code_challenge_method=S256";
  url += "&scope=email";
  url += "&nonce=" + escaped(nonce);
  url += "&state=" + escaped(state);
  return url;
}

const AppLocalizations& GoogleSignInHelperDesktop::pageTexts(const std::string& languageCode) {
  // lookupAppLocalizations gives English for a language without a table.
  return lookupAppLocalizations(languageCode);
}

std::string GoogleSignInHelperDesktop::webPage(const AppLocalizations& texts) {
  return page(texts, texts.dialog_title_1(), texts.dialog_subtitle_1());
}

std::string GoogleSignInHelperDesktop::failedWebPage(const AppLocalizations& texts) {
  const auto failed = texts.byKey("apiErrorCode_6");
  return page(texts, failed, failed);
}

std::shared_ptr<LoopbackListener> GoogleSignInHelperDesktop::startLocalServer(const std::string& state) {
  const std::string language =
      settings_.languageCode.empty() ? PlatformHelper::instance()->languageCode() : settings_.languageCode;
  const AppLocalizations& texts = pageTexts(language);  // a table that lives for the whole run
  // The handler runs after this function has returned, so it holds its own copy of `state`;
  // `texts` can be a reference because the table outlives it.
  return LoopbackListener::start(settings_.loopbackPort, [state, &texts](const LoopbackRequest& request) {
    const auto returned = request.queryValue("state");
    // This test only picks the page the browser shows. The coroutine that awaits the request
    // checks the state itself before using the code.
    if (!returned || !sameText(*returned, state)) return LoopbackPage{400, failedWebPage(texts)};
    // With or without a code: the same page.
    return LoopbackPage{200, webPage(texts)};
  });
}

Task<std::optional<std::string>> GoogleSignInHelperDesktop::handleGoogleSignInDesktop() {
  auto self = shared_from_this();
  // One sign-in at a time: an earlier one still waiting for its redirect ends with none.
  if (auto earlier = waiting_.lock()) earlier->close();

  const std::string codeVerifier = generateCodeVerifier();
  const std::string codeChallenge = generateCodeChallenge(codeVerifier);
  const std::string state = generateRandomToken();
  const std::string nonce = generateRandomToken();

  // The listener first: its real port goes into the redirect address. Failing to start it is a
  // failure of the flow.
  auto listener = startLocalServer(state);
  // The member is weak, so it does not keep the listener of a finished sign-in alive.
  waiting_ = listener;
  // The token request must repeat the redirect address given to the authorization endpoint, so
  // this one string serves both.
  const std::string redirectUri = loopbackRedirectUri(listener->port());
  const std::string url = authorizationUrl(settings_, redirectUri, codeChallenge, nonce, state);

  auto launcher = launcher_();
  // Without a program to open the address no redirect can come, so the listener is closed at once
  // and the sign-in gives none.
  if (!launcher || !launcher->canLaunch(url)) {
    Logger::warning(LogType::flow, "Google sign-in: no program opens the authorization address");
    listener->close();
    co_return std::nullopt;
  }
  // The wait, with its time-out, starts before the browser does: a launcher that never answers
  // cannot hold the sign-in.
  auto waiting = listener->firstRequest(settings_.timeout);
  // Held weakly so that a late answer from the launcher neither prolongs the listener's life nor
  // touches one that is gone.
  std::weak_ptr<LoopbackListener> weakListener = listener;
  launcher->launch(url, [weakListener](bool opened) {
    if (opened) return;
    Logger::warning(LogType::flow, "Google sign-in: the browser could not be opened");
    // Closing ends the wait below early, instead of leaving the user to sit out the time-out.
    if (auto l = weakListener.lock()) l->close();
  });
  auto request = co_await waiting;

  // No request means the time-out passed, the browser failed to open, or a newer sign-in or
  // signOut closed the listener.
  if (!request) {
    Logger::debug(LogType::flow, "Google sign-in ended without a redirect");
    co_return std::nullopt;
  }
  // The state is compared before the code is read, so a code from a foreign redirect never reaches
  // the token endpoint.
  const auto returnedState = request->queryValue("state");
  if (!returnedState || !sameText(*returnedState, state)) {
    Logger::warning(LogType::flow, "Google sign-in: a redirect without this sign-in's state was refused");
    co_return std::nullopt;
  }
  const auto code = request->queryValue("code");
  // A redirect can return the right state without a code, for instance when consent is declined.
  if (!code || code->empty()) {
    Logger::debug(LogType::flow, "Google sign-in: the redirect carries no code");
    co_return std::nullopt;
  }
  auto exchanging = exchangeAuthorizationCodeForTokens(*code, codeVerifier, redirectUri);
  auto token = co_await exchanging;
  co_return token;
}

// The strings are taken by value so that they live in the coroutine frame across the await.
Task<std::optional<std::string>> GoogleSignInHelperDesktop::exchangeAuthorizationCodeForTokens(
    std::string code, std::string codeVerifier, std::string redirectUri) {
  auto self = shared_from_this();
  // A client of its own: the application's time-outs and trusted CA, none of its headers,
  // interceptors (device and user ids, sign-in refresh) or logging.
  BaseOptions base;
  base.connectTimeout = client_->options().connectTimeout;
  base.receiveTimeout = client_->options().receiveTimeout;
  base.contentType = "application/json";
  base.extraCaFile = client_->options().extraCaFile;
  auto bare = std::make_shared<HttpClient>(std::move(base));

  nlohmann::ordered_json body;
  body["client_id"] = settings_.clientId;
  body["client_secret"] = settings_.clientSecret;
  body["code"] = code;
  body["grant_type"] = "authorization_code";
  body["redirect_uri"] = redirectUri;
  body["code_verifier"] = codeVerifier;
  RequestOptions request = bare->newRequest("POST", settings_.tokenEndpoint);
  request.body = body.dump();

  std::optional<HttpResponse> response;
  std::exception_ptr failure;
  try {
    auto fetching = bare->fetch(std::move(request));
    response = co_await fetching;
  } catch (const HttpClientError& e) {
    // A bad status is an answer and ends as none. Other client errors are mapped to the
    // application's exceptions, kept in `failure` and rethrown after the handler.
    if (e.kind() == HttpErrorKind::badResponse && e.response()) {
      // Only the status: the answer itself may carry secrets.
      Logger::warning(LogType::flow,
                      "Google sign-in: the token endpoint answered status " + std::to_string(e.response()->statusCode));
    } else {
      failure = mapClientError(e);
    }
  }
  if (failure) std::rethrow_exception(failure);
  // Still empty only after the bad-status branch, since the other errors have been rethrown by
  // now.
  if (!response) co_return std::nullopt;
  // Only 200 counts as success; a 201 also gives none.
  if (response->statusCode != 200) {
    Logger::warning(LogType::flow,
                    "Google sign-in: the token endpoint answered status " + std::to_string(response->statusCode));
    co_return std::nullopt;
  }
  const auto& data = response->data;
  // Checked in this order because at() throws for a missing key and get() for a value that is not
  // a string; an odd answer thus gives none instead of an exception.
  if (!data.is_object() || !data.contains("id_token") || !data.at("id_token").is_string()) {
    Logger::warning(LogType::flow, "Google sign-in: the token answer has no identity token");
    co_return std::nullopt;
  }
  co_return data.at("id_token").get<std::string>();
}

Task<void> GoogleSignInHelperDesktop::signOut() {
  // With no listener alive, lock() gives null and the call does nothing.
  if (auto waiting = waiting_.lock()) waiting->close();
  co_return;
}

}  // namespace quilo
