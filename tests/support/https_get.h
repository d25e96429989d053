// One blocking HTTPS GET for tests, trusting the given CA file (nothing else when empty).
#pragma once

#include <libsoup/soup.h>

#include <string>

namespace quilo::test {

// Sends one GET through a session made for that call and returns the outcome as a value. An HTTP
// answer, error statuses included, fills status and body; a failed exchange leaves status 0 and
// body empty, with tlsFailed set when the error was a TLS one.
struct HttpsReply {
  guint status = 0;
  std::string body;
  bool tlsFailed = false;
};

inline HttpsReply httpsGet(const std::string& url, const std::string& caFile, const char* apiKey) {
  SoupSession* session = soup_session_new();
  if (!caFile.empty()) {
    GTlsDatabase* db = g_tls_file_database_new(caFile.c_str(), nullptr);
    soup_session_set_tls_database(session, db);
    g_object_unref(db);
  }
  SoupMessage* msg = soup_message_new("GET", url.c_str());
  if (apiKey) soup_message_headers_append(soup_message_get_request_headers(msg), "X-API-Key", apiKey);
  HttpsReply reply;
  GError* error = nullptr;
  GBytes* bytes = soup_session_send_and_read(session, msg, nullptr, &error);
  if (error) {
    reply.tlsFailed = error->domain == G_TLS_ERROR;
    g_error_free(error);
  } else {
    reply.status = soup_message_get_status(msg);
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // GLib may give a null pointer for an empty body; the explicit size keeps embedded zero bytes.
    reply.body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  g_object_unref(msg);
  g_object_unref(session);
  return reply;
}

}  // namespace quilo::test
