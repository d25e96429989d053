// The pure steps of the desktop Google sign-in: PKCE texts, the authorization address, the pages.
#include "usecase/google_sign_in_desktop.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "quilo/build_config.h"

using namespace quilo;

namespace {

// Accepts the base64url alphabet, so "+", "/" and the padding "=" fail. An empty text passes,
// which is why the tests check the length as well.
bool urlSafe(const std::string& text) {
  // Read as unsigned because std::isalnum is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (unsigned char c : text) {
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  }
  return true;
}

// The query's parameters in their order, values as written.
std::vector<std::pair<std::string, std::string>> queryOf(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> out;
  // Without a "?" find gives npos, and npos + 1 wraps to 0, so the whole address would be read as
  // the query.
  std::string query = url.substr(url.find('?') + 1);
  std::size_t start = 0;
  // The bound is inclusive so that a trailing "&" still shows up as an empty pair. For "a=1&" the
  // first part ends at 3, start becomes 4, which equals the size, and one more round adds {"", ""}
  // before start reaches 5.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string part = query.substr(start, end - start);
    // Splits at the first "=", so a value may contain further ones. A part without "=" becomes a
    // name with an empty value; without the npos check, eq + 1 would be 0 and the name would come
    // back as the value too.
    std::size_t eq = part.find('=');
    out.emplace_back(part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace

TEST(GoogleSignInDesktop, CodeVerifierIs128UrlSafeCharactersAndNewEachTime) {
  std::set<std::string> seen;
  // Pools the characters of all the verifiers. With even draws, the chance that at least one of
  // the 64 is missing after 6400 draws is at most 64 * (63/64)^6400, about 1e-42, so the check at
  // the end does not fail by bad luck.
  std::set<char> used;
  for (int i = 0; i < 50; ++i) {
    const std::string verifier = GoogleSignInHelperDesktop::generateCodeVerifier();
    EXPECT_EQ(verifier.size(), 128u);
    EXPECT_TRUE(urlSafe(verifier)) << verifier;
    seen.insert(verifier);
    used.insert(verifier.begin(), verifier.end());
  }
  EXPECT_EQ(seen.size(), 50u);
  // 6400 draws from 64 characters: every one of them shows up, "-" and "_" included.
  EXPECT_EQ(used.size(), 64u);
}

TEST(GoogleSignInDesktop, ChallengeOfTheRfc7636ExampleVerifier) {
  // RFC 7636, appendix B.
  const std::string challenge =
      GoogleSignInHelperDesktop::generateCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  // The challenge is the SHA-256 digest of the verifier's characters in unpadded base64url. A
  // fixed pair catches a wrong hash or alphabet, which the length checks of the next test would
  // let through.
  EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// A SHA-256 digest has 32 bytes, or 256 bits. At 6 bits a character that takes 43 characters (256
// / 6 = 42.7, rounded up); with padding it would be 44 and end in "=".
TEST(GoogleSignInDesktop, ChallengeIs43UrlSafeCharactersWithoutPadding) {
  for (int i = 0; i < 20; ++i) {
    const std::string challenge =
        GoogleSignInHelperDesktop::generateCodeChallenge(GoogleSignInHelperDesktop::generateCodeVerifier());
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_TRUE(urlSafe(challenge)) << challenge;
    EXPECT_EQ(challenge.find('='), std::string::npos);
  }
}

// One generator is used for both values, so two calls must differ. 43 characters is the length of
// 32 bytes in unpadded base64url.
TEST(GoogleSignInDesktop, StateAndNonceAreRandomUrlSafeTexts) {
  const std::string a = GoogleSignInHelperDesktop::generateRandomToken();
  const std::string b = GoogleSignInHelperDesktop::generateRandomToken();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_TRUE(urlSafe(a));
  EXPECT_NE(a, b);
}

TEST(GoogleSignInDesktop, AuthorizationAddressHasItsParametersInOrderThenState) {
  GoogleSignInSettings settings;
  settings.authorizationEndpoint = "https://accounts.example/o/oauth2/v2/auth";
  settings.clientId = "1234-abc.apps.example";
  const std::string url = GoogleSignInHelperDesktop::authorizationUrl(
      settings, loopbackRedirectUri(8000), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "nonce-1", "state-1");

  // rfind with position 0 can match only at the very start, so this is a "starts with" test; the
  // address is printed when it fails.
  EXPECT_EQ(url.rfind("https://accounts.example/o/oauth2/v2/auth?", 0), 0u) << url;
  // A vector of pairs, not a map, so the comparison also fails on a changed order, a repeated
  // parameter or an extra one.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"client_id", "1234-abc.apps.example"},
      {"redirect_uri", "http://127.0.0.1:8000"},  // not percent-encoded
      {"response_type", "code"},
      {"code_challenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
      {"code_challenge_method", "S256"},
      {"scope", "email"},
      {"nonce", "nonce-1"},
      {"state", "state-1"},
  };
  EXPECT_EQ(queryOf(url), expected);
}

// The endpoint already has a "?", so the parameters must continue with "&". A second "?" would
// make client_id part of the value of hd.
TEST(GoogleSignInDesktop, AuthorizationAddressKeepsAnEndpointsOwnQuery) {
  GoogleSignInSettings settings;
  settings.authorizationEndpoint = "https://accounts.example/auth?hd=example.com";
  settings.clientId = "c";
  const std::string url = GoogleSignInHelperDesktop::authorizationUrl(settings, "http://127.0.0.1:1", "x", "n", "s");
  EXPECT_EQ(url.rfind("https://accounts.example/auth?hd=example.com&client_id=c&", 0), 0u) << url;
}

TEST(GoogleSignInDesktop, RedirectAddressNamesTheLoopbackAddressAndPort) {
  EXPECT_EQ(loopbackRedirectUri(8000), "http://127.0.0.1:8000");
  EXPECT_EQ(loopbackRedirectUri(41234), "http://127.0.0.1:41234");
}

// Compares with the build constants instead of literals, so the test holds for a build with other
// values. Only the path parts of the two endpoints are pinned, by the last two checks.
TEST(GoogleSignInDesktop, SettingsFromTheBuild) {
  const auto settings = GoogleSignInSettings::fromBuild();
  EXPECT_EQ(settings.clientId, build::kGoogleClientId);
  EXPECT_EQ(settings.clientSecret, build::kGoogleClientSecret);
  EXPECT_EQ(settings.authorizationEndpoint, build::kGoogleAuthorizationEndpoint);
  EXPECT_EQ(settings.tokenEndpoint, build::kGoogleTokenEndpoint);
  EXPECT_EQ(static_cast<int>(settings.loopbackPort), build::kGoogleLoopbackPort);
  EXPECT_EQ(settings.timeout, std::chrono::seconds(build::kGoogleSignInTimeoutSeconds));
  EXPECT_NE(std::string(build::kGoogleAuthorizationEndpoint).find("/o/oauth2/v2/auth"), std::string::npos);
  EXPECT_NE(std::string(build::kGoogleTokenEndpoint).find("/token"), std::string::npos);
}

TEST(GoogleSignInDesktop, PageOfAnUnknownLanguageIsEnglish) {
  // pageTexts picks the language and webPage puts the texts into the markup, so the lang attribute
  // below shows which language was really chosen.
  const std::string page = GoogleSignInHelperDesktop::webPage(GoogleSignInHelperDesktop::pageTexts("xx"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"UTF-8\">"), std::string::npos);
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width"), std::string::npos);
  EXPECT_NE(page.find("<title>Babysitting at your fingertips!🥳</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Login was successful! Start monitoring and take a much-deserved break.☕</h1>"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"quilo-lite://\"><button type=\"button\">Back</button></a>"), std::string::npos);
  // Its look: centred sans-serif text, a blue rounded button.
  for (const char* rule : {"font-family: sans-serif", "text-align: center", "padding: 50px", "#007BFF", "#0056B3",
                           "color: #FFFFFF", "font-size: 16px", "padding: 10px 20px", "border-radius: 5px"}) {
    // Looks for each rule anywhere in the page, whatever selector it belongs to; the rule is
    // printed so that a failure tells which one is missing.
    EXPECT_NE(page.find(rule), std::string::npos) << rule;
  }
}

// Checks the language attribute and the translated texts only; the markup and the style are
// covered by the English page.
TEST(GoogleSignInDesktop, PageInGerman) {
  const std::string page = GoogleSignInHelperDesktop::webPage(GoogleSignInHelperDesktop::pageTexts("de"));
  EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Babysitting auf Knopfdruck!🥳</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Anmeldung erfolgreich! Starte die Überwachung und gönn dir eine wohlverdiente Pause.☕</h1>"),
            std::string::npos);
  EXPECT_NE(page.find(">Zurück</button>"), std::string::npos);
}

TEST(GoogleSignInDesktop, PageOfARefusedRedirectSaysTheSignInFailed) {
  const std::string en = GoogleSignInHelperDesktop::failedWebPage(GoogleSignInHelperDesktop::pageTexts("en"));
  EXPECT_NE(en.find("<h1>Login has failed. Please check your credentials and try again.</h1>"), std::string::npos);
  // The success heading must be gone, not just joined by the failure heading.
  EXPECT_EQ(en.find("successful"), std::string::npos);
  EXPECT_NE(en.find(">Back</button>"), std::string::npos);
  const std::string de = GoogleSignInHelperDesktop::failedWebPage(GoogleSignInHelperDesktop::pageTexts("de"));
  EXPECT_NE(de.find("Die Anmeldung ist fehlgeschlagen."), std::string::npos);
}
