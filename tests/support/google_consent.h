// The sandbox's fake Google authorization server and the headless browser that answers its
// consent page (tests/interop/google_consent.mjs), shared by the sign-in flow and screen tests.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace quilo::test {

inline constexpr const char* kGoogleClientId = "quilo-test-desktop-client.apps.sandbox";
inline constexpr const char* kGoogleClientSecret = "GOCSPX-test-secret-of-35-characters";
inline constexpr const char* kGoogleTestEmail = "google.tester@example.com";

// The sandbox options that turn its fake authorization server on, signing with `issuerSecret`.
inline std::vector<std::string> googleSandboxArgs(const std::string& issuerSecret) {
  return {"--google-issuer-secret", issuerSecret,    "--google-audience",      kGoogleClientId,
          "--google-client-id",     kGoogleClientId, "--google-client-secret", kGoogleClientSecret,
          "--google-test-email",    kGoogleTestEmail};
}

// Opens `url` in headless Chromium, which trusts `caFile` and answers the consent page as the
// options say ("--action allow", ...). QUILO_TEST_SCREENSHOTS=DIR keeps what it showed, one folder
// per test.
inline std::unique_ptr<ChildProcess> openConsentPage(const std::string& url, const std::string& caFile,
                                                     const std::vector<std::string>& options) {
  const std::string script = std::string(QUILO_SOURCE_DIR) + "/tests/interop/google_consent.mjs";
  std::vector<std::string> argv = {"node", script, "--url", url, "--ca-file", caFile};
  argv.insert(argv.end(), options.begin(), options.end());
  if (const char* dir = g_getenv("QUILO_TEST_SCREENSHOTS")) {
    const std::string folder = std::string(dir) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    g_mkdir_with_parents(folder.c_str(), 0700);
    argv.insert(argv.end(), {"--screenshots", folder});
  }
  return std::make_unique<ChildProcess>(argv);
}

}  // namespace quilo::test
