// The sandbox backend answers over HTTPS with a certificate our client verifies against the
// test CA, and refuses a call without its credential with an error body we can read.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "base/exceptions.h"
#include "model/error_response.h"
#include "quilo/build_config.h"
#include "support/main_loop.h"
#include "support/sandbox.h"

using namespace quilo;

namespace {
struct Reply {
  guint status = 0;
  std::string body;
  bool tlsFailed = false;
};

Reply get(const std::string& url, const std::string& caFile, const char* apiKey) {
  SoupSession* session = soup_session_new();
  if (!caFile.empty()) {
    GTlsDatabase* db = g_tls_file_database_new(caFile.c_str(), nullptr);
    soup_session_set_tls_database(session, db);
    g_object_unref(db);
  }
  SoupMessage* msg = soup_message_new("GET", url.c_str());
  if (apiKey) soup_message_headers_append(soup_message_get_request_headers(msg), "X-API-Key", apiKey);
  Reply reply;
  GError* error = nullptr;
  GBytes* bytes = soup_session_send_and_read(session, msg, nullptr, &error);
  if (error) {
    reply.tlsFailed = g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE) ||
                      error->domain == G_TLS_ERROR;
    g_error_free(error);
  } else {
    reply.status = soup_message_get_status(msg);
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    reply.body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  g_object_unref(msg);
  g_object_unref(session);
  return reply;
}
}  // namespace

TEST(SandboxBackend, ServesSettingsOverVerifiedTls) {
  test::SandboxBackend sandbox;
  auto ok = get(sandbox.baseUrl() + "quilo2-controller/v1/settings", sandbox.caFile(), build::kApiKey);
  EXPECT_EQ(ok.status, 200u) << ok.body;
  EXPECT_TRUE(nlohmann::json::parse(ok.body).is_object());

  auto refused = get(sandbox.baseUrl() + "quilo2-controller/v1/settings", sandbox.caFile(), nullptr);
  EXPECT_EQ(refused.status, 403u);
  auto error = ErrorResponse::fromMap(nlohmann::json::parse(refused.body));
  EXPECT_EQ(error.errorCode, 43);
  EXPECT_EQ(error.status, 403);

  // Without the test CA the certificate is refused: verification is never switched off.
  auto untrusted = get(sandbox.baseUrl() + "quilo2-controller/v1/settings", "", build::kApiKey);
  EXPECT_TRUE(untrusted.tlsFailed);
}
