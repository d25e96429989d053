// The sandbox backend answers over HTTPS with a certificate our client verifies against the
// test CA, and refuses a call without its credential with an error body we can read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/exceptions.h"
#include "model/error_response.h"
#include "quilo/build_config.h"
#include "support/https_get.h"
#include "support/main_loop.h"
#include "support/sandbox.h"

using namespace quilo;

TEST(SandboxBackend, ServesSettingsOverVerifiedTls) {
  test::SandboxBackend sandbox;
  auto ok = test::httpsGet(sandbox.baseUrl() + "quilo2-controller/v1/settings", sandbox.caFile(), build::kApiKey);
  EXPECT_EQ(ok.status, 200u) << ok.body;
  EXPECT_TRUE(nlohmann::json::parse(ok.body).is_object());

  auto refused = test::httpsGet(sandbox.baseUrl() + "quilo2-controller/v1/settings", sandbox.caFile(), nullptr);
  EXPECT_EQ(refused.status, 403u);
  auto error = ErrorResponse::fromMap(nlohmann::json::parse(refused.body));
  EXPECT_EQ(error.errorCode, 43);
  EXPECT_EQ(error.status, 403);

  // Without the test CA the certificate is refused: verification is never switched off.
  auto untrusted = test::httpsGet(sandbox.baseUrl() + "quilo2-controller/v1/settings", "", build::kApiKey);
  EXPECT_TRUE(untrusted.tlsFailed);
}

// The relays of the command line, in the server settings as clients read them: the port travels
// inside "hostname", because clients build the address from the scheme and the host name alone.
TEST(SandboxBackend, NamesTheRelaysOfItsCommandLineInTheServerSettings) {
  test::SandboxBackend sandbox({"--stun", "stun:127.0.0.1:3479", "--turn", "turn:127.0.0.1:3480", "--turn-user",
                                "relay-user", "--turn-password", "relay-secret"});
  auto reply = test::httpsGet(sandbox.baseUrl() + "quilo2-controller/v1/settings", sandbox.caFile(), build::kApiKey);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(nlohmann::json::parse(reply.body), nlohmann::json::parse(R"({
      "stunServers": [{"hostname": "127.0.0.1:3479", "port": 3479, "user": ""}],
      "turnServers": [{"hostname": "127.0.0.1:3480", "port": 3480, "user": "relay-user", "password": "relay-secret"}]})"));
}
