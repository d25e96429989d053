// A stand-in for Google's OAuth 2.0 authorization server, for the desktop sign-in of the app:
// the authorization endpoint ("/o/oauth2/v2/auth", a consent page for a test account), the
// consent form's target and the token endpoint ("/token", authorization code with PKCE S256).
// Identity tokens are HS256 JWTs signed with the issuer secret that users/login/google checks.
// Written from the OAuth wire (RFC 6749, RFC 7636, RFC 8252), not from the app's code.
#pragma once

#include "router.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sandbox {

struct GoogleOAuthConfig {
  std::string issuerSecret;  // empty: both endpoints say the sign-in is not configured
  std::string clientId = "sandbox-desktop-client";
  std::string clientSecret = "sandbox-desktop-secret";
  std::string testEmail = "google.parent@example.com";  // prefilled on the consent page
  int64_t codeTtlSeconds = 600;
  int64_t idTokenTtlSeconds = 3600;
};

class GoogleOAuth {
 public:
  explicit GoogleOAuth(GoogleOAuthConfig config) : config_(std::move(config)) {}

  void install(Router& router);

  // The stable "sub" of the test account with this address.
  static std::string subjectOf(const std::string& email);

 private:
  // An authorization request waiting for the user's decision.
  struct Pending {
    std::string clientId;
    std::string redirectUri;
    std::string codeChallenge;
    std::string scope;
    std::optional<std::string> state;
    std::optional<std::string> nonce;
    int64_t expiresAt = 0;
  };
  // An issued authorization code; used at most once.
  struct Grant {
    std::string clientId;
    std::string redirectUri;
    std::string codeChallenge;
    std::string scope;
    std::optional<std::string> nonce;
    std::string email;
    int64_t expiresAt = 0;
  };

  Reply authorize(const Call& call);
  Reply consent(const Call& call);
  Reply token(const Call& call);
  std::string idToken(const Grant& grant) const;
  void purge();

  GoogleOAuthConfig config_;
  std::map<std::string, Pending> pending_;  // by request id
  std::map<std::string, Grant> grants_;     // by code
};

}  // namespace sandbox
