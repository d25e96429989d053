// HTTPS front: a SoupServer on the GLib main loop that hands each request to the router.
#pragma once

#include "router.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace sandbox {

class HttpServer {
 public:
  // Takes a reference on `certificate`. `requestLog`, when set, receives one JSON line
  // per request (method, path, query, headers, status, error code).
  HttpServer(const Router& router, GTlsCertificate* certificate, const std::optional<std::string>& requestLog);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on the numeric address; port 0 picks a free port. Returns the port.
  uint16_t listen(const std::string& host, uint16_t port);

 private:
  static void onRequest(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                        gpointer self);
  void handle(SoupServerMessage* message, const char* path, GHashTable* query);
  void logRequest(const Call& call, const Reply& reply);

  const Router& router_;
  SoupServer* server_ = nullptr;
  std::ofstream requestLog_;
  std::string defaultOrigin_;
};

}  // namespace sandbox
