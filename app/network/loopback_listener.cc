/*
 * Runs a small HTTP server on the loopback address that serves one request and then shuts down.
 * start() binds a port and routes requests to handle(), which keeps the first in request_, gets
 * its page from the owner and waits until the message is finished. From there closeSoon() leads to
 * close(), and the time-out set by firstRequest() ends in the same close(), which completes done_
 * with whatever request_ holds. The signal and source callbacks carry weak references, so they
 * never keep the listener alive.
 */
#include "network/loopback_listener.h"

#include <libsoup/soup.h>

#include "base/c_callback_guard.h"

namespace quilo {

// Tells a missing parameter from an empty one: after "?state=" the name "state" gives "", while
// "code" gives none.
std::optional<std::string> LoopbackRequest::queryValue(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

namespace {

// A weak reference to the listener as signal or source data.
using WeakListener = std::weak_ptr<LoopbackListener>;

// The second parameter lets the function itself serve as a GClosureNotify. A default argument is
// lost through a function pointer, so places that need a one-argument GDestroyNotify wrap it in a
// lambda.
void deleteWeak(gpointer data, GClosure* = nullptr) { delete static_cast<WeakListener*>(data); }

// Listens on 127.0.0.1:port; false with `inUse` set when the port is taken.
bool listenOnLoopback(SoupServer* server, uint16_t port, bool* inUse, std::string* why) {
  auto address = adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  auto socketAddress = adopt(g_inet_socket_address_new(address.get(), port));
  GError* raw = nullptr;
  const bool listening = soup_server_listen(server, socketAddress.get(), static_cast<SoupServerListenOptions>(0), &raw);
  GErrorPtr error(raw);
  if (listening) return true;
  *inUse = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
  *why = error ? error->message : "unknown error";
  return false;
}

// After binding to port 0 only the socket knows the number the system picked. The list belongs to
// the caller but its sockets belong to the server, so ListFree frees the list alone. Gives 0 when
// there is no listener or no local address.
uint16_t listeningPort(SoupServer* server) {
  uint16_t port = 0;
  struct ListFree {
    void operator()(GSList* list) const { g_slist_free(list); }
  };
  std::unique_ptr<GSList, ListFree> listeners(soup_server_get_listeners(server));
  if (listeners) {
    auto local = adopt(g_socket_get_local_address(G_SOCKET(listeners->data), nullptr));
    if (local) port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local.get()));
  }
  return port;
}

}  // namespace

std::shared_ptr<LoopbackListener> LoopbackListener::start(uint16_t preferredPort, PageMaker makePage) {
  std::shared_ptr<LoopbackListener> listener(new LoopbackListener());
  listener->makePage_ = std::move(makePage);
  // No "Server" header: nothing about the program is told to whoever connects.
  listener->server_ = adopt(SOUP_SERVER(soup_server_new("server-header", nullptr, nullptr)));
  // A null path makes this the handler for every path. The server gets a plain pointer to the
  // listener, which is why the destructor must disconnect the server if close() has not.
  soup_server_add_handler(listener->server_.get(), nullptr, &LoopbackListener::onRequest, listener.get(), nullptr);

  bool inUse = false;
  std::string why;
  SoupServer* server = listener->server_.get();
  bool listening = preferredPort != 0 && listenOnLoopback(server, preferredPort, &inUse, &why);
  // Port 0 is tried only when no port was preferred or the preferred one is taken. If 8080 is in
  // use, a free port is picked; if 8080 fails for another reason, inUse stays false and start()
  // throws with that reason.
  if (!listening && (preferredPort == 0 || inUse)) listening = listenOnLoopback(server, 0, &inUse, &why);
  if (!listening) throw LoopbackListenerException("cannot listen on 127.0.0.1: " + why);
  listener->port_ = listeningPort(server);
  return listener;
}

LoopbackListener::~LoopbackListener() {
  if (server_ && !closed_) soup_server_disconnect(server_.get());
}

void LoopbackListener::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                                 gpointer self) {
  static_cast<LoopbackListener*>(self)->handle(message, path, query);
}

void LoopbackListener::handle(SoupServerMessage* message, const char* path, GHashTable* query) {
  // One request is answered; one that comes while the first is still being sent finds the door
  // closing.
  if (request_ || closed_) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  LoopbackRequest request;
  request.path = path ? path : "/";
  if (query) {
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, query);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      request.query.emplace(static_cast<const char*>(key), value ? static_cast<const char*>(value) : "");
    }
  }
  // Stored before the page is made, so the waiting caller still gets the request when makePage_
  // throws and the browser sees an empty 500 page. From here on the check above turns further
  // requests away.
  request_ = request;

  LoopbackPage page;
  try {
    page = makePage_(request);
  } catch (...) {
    page = LoopbackPage{500, {}};
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Connection", "close");
  soup_server_message_set_status(message, static_cast<guint>(page.status), nullptr);
  // The bytes are copied because `page` is gone when this method returns, before the answer is
  // sent.
  soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, page.html.data(),
                                   page.html.size());
  // The server closes once the answer is out (or its connection failed).
  g_signal_connect_data(message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                          if (auto self = static_cast<WeakListener*>(data)->lock())
                            guardCallback("the loopback answer", [&] { self->closeSoon(); });
                        }),
                        new WeakListener(weak_from_this()), &deleteWeak, static_cast<GConnectFlags>(0));
}

void LoopbackListener::closeSoon() {
  // Not from inside the server's own signal: the next loop iteration closes it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        if (auto self = static_cast<WeakListener*>(data)->lock())
          guardCallback("the loopback close", [&] { self->close(); });
        return G_SOURCE_REMOVE;
      },
      new WeakListener(weak_from_this()), [](gpointer data) { deleteWeak(data); });
}

void LoopbackListener::close() {
  if (closed_) return;
  // Set first, so that repeated calls return early and done_ is completed only once. By the time a
  // waiter resumes, closed() is true and the port is given up.
  closed_ = true;
  timer_.remove();
  soup_server_disconnect(server_.get());
  done_.complete(request_);
}

Task<std::optional<LoopbackRequest>> LoopbackListener::firstRequest(std::chrono::milliseconds timeout) {
  // Holds the listener for as long as the wait lasts, since the timer and the signal only have
  // weak references to it.
  auto self = shared_from_this();
  // The time-out counts from the first call, not from start(), and a second call does not restart
  // it. If it fires while the answer is still being sent, the caller gets the request that
  // arrived.
  if (!closed_ && !timer_.active()) {
    timer_ = SourceId(g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(timeout.count()),
        [](gpointer data) -> gboolean {
          if (auto listener = static_cast<WeakListener*>(data)->lock()) {
            // The source ends by returning G_SOURCE_REMOVE, so its id is given up before close()
            // reaches timer_.remove().
            listener->timer_.release();
            guardCallback("the loopback time-out", [&] { listener->close(); });
          }
          return G_SOURCE_REMOVE;
        },
        new WeakListener(weak_from_this()), [](gpointer data) { deleteWeak(data); }));
  }
  auto waiting = done_.task();
  auto request = co_await waiting;
  co_return request;
}

}  // namespace quilo
