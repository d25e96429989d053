/*
 * Wraps a libsoup HTTPS server around the router. After construction, listen() has to run before
 * requests can arrive; it also fixes the fallback origin that handle() uses when a request has no
 * Host header. For each request, onRequest() recovers the object from its user pointer, and
 * handle() copies the libsoup message into a Call, lets the router produce a Reply, writes that
 * back and logs it. The request log is shared by all requests and stays closed unless a path was
 * given.
 */
#include "http_server.h"

#include "json_util.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <stdexcept>

namespace sandbox {
namespace {

// Takes unsigned char in the lambda because std::tolower is undefined for negative values, which
// plain char can yield for non-ASCII bytes.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

HttpServer::HttpServer(const Router& router, GTlsCertificate* certificate, const std::optional<std::string>& requestLog)
    : router_(router) {
  server_ = soup_server_new("tls-certificate", certificate, "server-header", "sandbox-backend", nullptr);
  // A null path registers the handler for all paths, leaving routing to the Router. The raw this
  // pointer is kept by libsoup, so the object must stay at one address while the server runs.
  soup_server_add_handler(server_, nullptr, &HttpServer::onRequest, this, nullptr);
  if (requestLog) {
    requestLog_.open(*requestLog, std::ios::app);
    if (!requestLog_) throw std::runtime_error("cannot open request log " + *requestLog);
  }
}

HttpServer::~HttpServer() {
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

uint16_t HttpServer::listen(const std::string& host, uint16_t port) {
  // The parser below accepts only numeric addresses and does no name lookup, so this one name is
  // translated by hand.
  std::string numeric = host == "localhost" ? "127.0.0.1" : host;
  GInetAddress* address = g_inet_address_new_from_string(numeric.c_str());
  if (!address) throw std::runtime_error("not a numeric address: " + host);
  GSocketAddress* socketAddress = g_inet_socket_address_new(address, port);
  g_object_unref(address);
  GError* error = nullptr;
  gboolean ok = soup_server_listen(server_, socketAddress, SOUP_SERVER_LISTEN_HTTPS, &error);
  g_object_unref(socketAddress);
  if (!ok) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot listen on " + host + ": " + text);
  }
  // With port 0 the kernel chooses the port, so the real one is read back from the first listening
  // socket.
  uint16_t actual = port;
  GSList* listeners = soup_server_get_listeners(server_);
  if (listeners) {
    GSocketAddress* local = g_socket_get_local_address(G_SOCKET(listeners->data), nullptr);
    if (local) {
      actual = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
      g_object_unref(local);
    }
  }
  // Frees only the list cells; the sockets in it still belong to the server.
  g_slist_free(listeners);
  bool ipv6 = numeric.find(':') != std::string::npos;
  defaultOrigin_ = "https://" + (ipv6 ? "[" + numeric + "]" : numeric) + ":" + std::to_string(actual);
  return actual;
}

void HttpServer::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                           gpointer self) {
  static_cast<HttpServer*>(self)->handle(message, path, query);
}

void HttpServer::handle(SoupServerMessage* message, const char* path, GHashTable* query) {
  Call call;
  call.method = soup_server_message_get_method(message);
  call.path = path ? path : "/";  // already percent-decoded by the server

  SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, requestHeaders);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // Keys are stored in lower case because Call::header() looks them up that way. Repeated
    // headers are joined with ", " in arrival order.
    std::string key = lowerCase(name);
    auto it = call.headers.find(key);
    if (it == call.headers.end()) {
      call.headers.emplace(key, value);
    } else {
      it->second += ", ";
      it->second += value;
    }
  }
  if (query) {
    GHashTableIter q;
    gpointer k = nullptr;
    gpointer v = nullptr;
    g_hash_table_iter_init(&q, query);
    while (g_hash_table_iter_next(&q, &k, &v)) {
      call.query.emplace(static_cast<const char*>(k), v ? static_cast<const char*>(v) : "");
    }
  }
  SoupMessageBody* requestBody = soup_server_message_get_request_body(message);
  if (requestBody) {
    GBytes* bytes = soup_message_body_flatten(requestBody);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Passing the size keeps any zero bytes inside the body.
    call.body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  auto host = call.header("host");
  call.origin = host && !host->empty() ? "https://" + *host : defaultOrigin_;

  Reply reply = router_.dispatch(call);

  SoupMessageHeaders* responseHeaders = soup_server_message_get_response_headers(message);
  for (const auto& [headerName, headerValue] : reply.headers) {
    soup_message_headers_replace(responseHeaders, headerName.c_str(), headerValue.c_str());
  }
  // Echoed after the reply's own headers, so the client's id replaces one set by a handler.
  if (auto requestId = call.header("x-request-id")) {
    soup_message_headers_replace(responseHeaders, "x-request-id", requestId->c_str());
  }
  soup_server_message_set_status(message, static_cast<guint>(reply.status), nullptr);
  // A 204 answer must not carry a body. For other replies the body is copied, since reply is gone
  // before libsoup finishes sending.
  if (reply.status != 204) {
    soup_server_message_set_response(message, reply.contentType.empty() ? nullptr : reply.contentType.c_str(),
                                     SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
  }

  std::cerr << "sandbox_backend: " << call.method << " " << call.path << " -> " << reply.status << std::endl;
  logRequest(call, reply);
}

void HttpServer::logRequest(const Call& call, const Reply& reply) {
  if (!requestLog_.is_open()) return;
  OrderedJson line;
  line["method"] = call.method;
  line["path"] = call.path;
  line["query"] = call.query;
  line["headers"] = call.headers;
  line["status"] = reply.status;
  if (reply.status >= 400 && reply.contentType == "application/json") {
    // Parsing without exceptions means a body that isn't JSON merely leaves errorCode out of the
    // line.
    Json body = Json::parse(reply.body, nullptr, false);
    if (body.is_object() && body.contains("errorCode")) line["errorCode"] = body["errorCode"];
  }
  requestLog_ << line.dump() << '\n';
  // Flushed per request so that a reader can follow the log while the server is running.
  requestLog_.flush();
}

}  // namespace sandbox
