// A one-shot HTTP listener on the loopback address 127.0.0.1, for redirects back from the
// system browser (Google sign-in). It answers the first request it receives with the page its
// owner makes for that request, then closes; later requests find nothing listening.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "base/glib_source.h"
#include "base/gobject_ptr.h"
#include "base/task.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace quilo {

// The listener could not be started at all (not even on a free port).
class LoopbackListenerException : public Exception {
 public:
  using Exception::Exception;
};

// The first request: its path and decoded query parameters.
struct LoopbackRequest {
  std::string path;
  std::map<std::string, std::string> query;
  std::optional<std::string> queryValue(const std::string& name) const;
};

// What the listener answers: a status and an HTML document sent as UTF-8.
struct LoopbackPage {
  int status = 200;
  std::string html;
};

class LoopbackListener : public std::enable_shared_from_this<LoopbackListener> {
 public:
  using PageMaker = std::function<LoopbackPage(const LoopbackRequest&)>;

  // Listens on 127.0.0.1 only, on `preferredPort` or, when that port is taken (or 0), on a free
  // one that the system picks. Throws LoopbackListenerException when neither works.
  static std::shared_ptr<LoopbackListener> start(uint16_t preferredPort, PageMaker makePage);

  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // The port really listened on.
  uint16_t port() const { return port_; }
  bool closed() const { return closed_; }

  // The first request, once its answer is sent and the listener closed; none when `timeout`
  // passes first or when close() ends the wait. One awaiter.
  Task<std::optional<LoopbackRequest>> firstRequest(std::chrono::milliseconds timeout);

  // Stops listening; a waiting firstRequest gives what arrived so far (none before a request).
  void close();

 private:
  LoopbackListener() = default;

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer self);
  void handle(SoupServerMessage* message, const char* path, GHashTable* query);
  void closeSoon();

  GObjectPtr<SoupServer> server_;
  uint16_t port_ = 0;
  bool closed_ = false;
  PageMaker makePage_;
  std::optional<LoopbackRequest> request_;
  Completer<std::optional<LoopbackRequest>> done_;
  SourceId timer_;
};

}  // namespace quilo
