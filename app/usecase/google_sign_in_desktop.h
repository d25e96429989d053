// Google sign-in on the desktop: an OAuth 2.0 authorization-code flow for installed
// applications with PKCE. The system browser shows the consent page, the authorization server
// redirects to a one-shot listener on 127.0.0.1, and the code is exchanged for an identity token.
//
// Safety: the flow sends a random `state` and accepts only a redirect that returns it; the
// listener binds 127.0.0.1 only and the redirect address names that address (RFC 8252 §7.3),
// on the configured port or a free one when it is taken; a sign-in the user abandons ends after
// a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_localizations.h"
#include "base/task.h"
#include "usecase/google_sign_in_helper.h"

namespace plugin_api {
class UrlLauncher;
}

namespace quilo {

class HttpClient;
class LoopbackListener;
struct LoopbackPage;
struct LoopbackRequest;

struct GoogleSignInSettings {
  std::string authorizationEndpoint;  // ".../o/oauth2/v2/auth"
  std::string tokenEndpoint;          // ".../token"
  std::string clientId;
  std::string clientSecret;
  uint16_t loopbackPort = 8000;                                // preferred; a free one when taken
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};  // of a sign-in left unfinished
  std::string languageCode;                                    // of the result page; empty: the platform's

  // The build settings (QUILO_GOOGLE_*).
  static GoogleSignInSettings fromBuild();
};

// The loopback redirect address for a port: "http://127.0.0.1:PORT" (no path).
std::string loopbackRedirectUri(uint16_t port);

class GoogleSignInHelperDesktop : public GoogleSignInHelper,
                                  public std::enable_shared_from_this<GoogleSignInHelperDesktop> {
 public:
  // The launcher that opens the browser; by default the URL launcher plugin's channel.
  using LauncherLookup = std::function<std::shared_ptr<plugin_api::UrlLauncher>()>;

  // `client` is the application's HTTP client: the exchange takes its time-outs and trusted
  // CA, but none of its headers, interceptors or logging.
  GoogleSignInHelperDesktop(std::shared_ptr<HttpClient> client, GoogleSignInSettings settings,
                            LauncherLookup launcher = {});

  // The identity token, or none (no browser, consent declined, abandoned, redirect without our
  // `state`, token answer other than 200). Throws when no listener can be started, and the
  // mapped exception (NoInternetException, ...) when the token endpoint cannot be reached.
  // A new sign-in ends one still waiting (it gives none).
  Task<std::optional<std::string>> handleGoogleSignInDesktop() override;

  // Ends a sign-in still waiting for its redirect. The desktop flow keeps no Google session.
  Task<void> signOut() override;

  const GoogleSignInSettings& settings() const { return settings_; }

  // The steps of the flow, public for tests.
  // 128 characters of the URL-safe Base64 alphabet from the kernel's CSPRNG (getrandom).
  static std::string generateCodeVerifier();
  // SHA-256 of the verifier's bytes in URL-safe Base64 without "=" (S256): 43 characters.
  static std::string generateCodeChallenge(const std::string& codeVerifier);
  // A random URL-safe text for `state` and `nonce` (32 random bytes, 43 characters).
  static std::string generateRandomToken();
  // The authorization address: client_id, redirect_uri (not percent-encoded), response_type,
  // code_challenge, code_challenge_method, scope, nonce, then state.
  static std::string authorizationUrl(const GoogleSignInSettings& settings, const std::string& redirectUri,
                                      const std::string& codeChallenge, const std::string& nonce,
                                      const std::string& state);
  // The result page (UTF-8 HTML5) in the given texts.
  static std::string webPage(const AppLocalizations& texts);
  // The page of a redirect that did not carry our `state`: the same layout, the heading says
  // the sign-in failed (`apiErrorCode_6`).
  static std::string failedWebPage(const AppLocalizations& texts);
  // The texts of the result page for a language code; English for a code outside the 26.
  static const AppLocalizations& pageTexts(const std::string& languageCode);

 private:
  // Serves the one redirect; gives its code when it carried one and our `state`.
  std::shared_ptr<LoopbackListener> startLocalServer(const std::string& state);
  Task<std::optional<std::string>> exchangeAuthorizationCodeForTokens(std::string code, std::string codeVerifier,
                                                                      std::string redirectUri);

  std::shared_ptr<HttpClient> client_;
  GoogleSignInSettings settings_;
  LauncherLookup launcher_;
  std::weak_ptr<LoopbackListener> waiting_;  // the listener of the sign-in in progress
};

}  // namespace quilo
