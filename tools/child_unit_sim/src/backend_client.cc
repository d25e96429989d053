/*
 * Sends JSON POST requests to the backend over one libsoup session and hands each outcome to a
 * callback. The constructor prepares the session and, when a CA file is given, its TLS database.
 * post() returns at once; a heap-allocated Pending carries the message and callback to the
 * completion handler, and a request that fails there reports status 0 with a null body.
 */
#include "backend_client.h"

#include "events.h"

#include <libsoup/soup.h>

namespace sim {

namespace {
// Holds one reference to `message`, which the completion handler releases on both of its paths.
struct Pending {
  SoupMessage* message;
  BackendClient::Reply reply;
};
}  // namespace

BackendClient::BackendClient(std::string baseUrl, std::string apiKey, const std::string& caFile)
    : baseUrl_(std::move(baseUrl)), apiKey_(std::move(apiKey)), session_(soup_session_new()) {
  if (caFile.empty()) return;
  GError* error = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(caFile.c_str(), &error);
  if (database) {
    soup_session_set_tls_database(session_, database);
    g_object_unref(database);
  } else {
    // An unreadable CA file is only logged; the session keeps its default certificate database.
    logError("cannot read the backend CA " + caFile + ": " + error->message);
    g_error_free(error);
  }
}

BackendClient::~BackendClient() {
  soup_session_abort(session_);
  g_object_unref(session_);
}

void BackendClient::post(const std::string& path, const nlohmann::json& body, Reply reply) {
  const std::string url = baseUrl_ + "quilo2-controller/v1/" + path;
  SoupMessage* message = soup_message_new("POST", url.c_str());
  // An unparsable URL gives null. The reply then runs before post() returns, not later from the
  // main loop.
  if (!message) {
    logError("bad backend address " + url);
    reply(0, nullptr);
    return;
  }
  soup_message_headers_append(soup_message_get_request_headers(message), "X-API-Key", apiKey_.c_str());
  const std::string text = body.dump();
  // g_bytes_new copies the text, so the local string may end before the request is sent.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  g_bytes_unref(bytes);
  auto* pending = new Pending{message, std::move(reply)};
  soup_session_send_and_read_async(
      session_, message, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer userData) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(userData));
        GError* error = nullptr;
        GBytes* answer = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
        if (!answer) {
          logError(std::string("backend request failed: ") + error->message);
          g_error_free(error);
          g_object_unref(p->message);
          p->reply(0, nullptr);
          return;
        }
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(answer, &size));
        // The final false turns exceptions off: malformed text gives a discarded value, passed on
        // below as null.
        const auto json = nlohmann::json::parse(text, text + size, nullptr, false);
        // The status has to be read before the message reference is dropped.
        const unsigned status = soup_message_get_status(p->message);
        g_bytes_unref(answer);
        g_object_unref(p->message);
        p->reply(status, json.is_discarded() ? nlohmann::json() : json);
      },
      pending);
}

}  // namespace sim
