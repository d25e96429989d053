/*
 * Runs one HTTP exchange at a time per coroutine on a shared libsoup session. A call passes from
 * fetch through the request hooks to send, which builds the message, lets transfer move the bytes
 * and lets responseOf turn status and body into a response or an error. While transfer waits,
 * libsoup signals switch the single timer in Exchange from phase to phase, and a timer that fires
 * cancels the exchange after noting which phase ran out. Failures come back to fetch as
 * HttpClientError, where the error hooks may still replace them with a response.
 */
#include "network/http_client.h"

#include <libsoup/soup.h>
#include <strings.h>

#include "base/glib_source.h"
#include "base/gobject_ptr.h"
#include "base/json_parse.h"
#include "base/signal_connection.h"
#include "model/exceptions.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {

// With no reserved characters allowed through, separators inside a value cannot split the query:
// "a b&c" becomes "a%20b%26c". Non-ASCII UTF-8 text is kept as it is.
std::string escapedForQuery(const std::string& text) {
  return GMallocPtr<gchar>(g_uri_escape_string(text.c_str(), nullptr, TRUE)).get();
}

struct SoupMultipartFree {
  void operator()(SoupMultipart* multipart) const { soup_multipart_free(multipart); }
};

}  // namespace

// Makes names that differ only in case one key of Headers, so setting "authorization" overwrites
// an existing "Authorization" instead of adding a second header.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string RequestOptions::uri() const {
  std::string address = path.find("://") != std::string::npos ? path : baseUrl + path;
  if (!query.empty()) {
    address += address.find('?') == std::string::npos ? '?' : '&';
    bool first = true;
    for (const auto& [name, value] : query) {
      if (!first) address += '&';
      first = false;
      address += escapedForQuery(name) + "=" + escapedForQuery(value);
    }
  }
  return address;
}

const char* httpErrorKindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::connectionTimeout: return "connection timeout";
    case HttpErrorKind::sendTimeout: return "send timeout";
    case HttpErrorKind::receiveTimeout: return "receive timeout";
    case HttpErrorKind::badCertificate: return "bad certificate";
    case HttpErrorKind::badResponse: return "bad response";
    case HttpErrorKind::cancel: return "request cancelled";
    case HttpErrorKind::connectionError: return "connection error";
    case HttpErrorKind::unknown: return "unknown";
  }
  return "unknown";
}

HttpClientError::HttpClientError(HttpErrorKind kind, RequestOptions options, std::optional<HttpResponse> response,
                                 std::string message)
    : HttpClientException(std::move(message)),
      kind_(kind),
      options_(std::move(options)),
      response_(std::move(response)) {}

std::string HttpClientError::toString() const {
  return std::string("HttpClientError [") + httpErrorKindName(kind_) + "]: " + message();
}

HttpClient::HttpClient(BaseOptions options) : options_(std::move(options)), session_(soup_session_new()) {
  soup_session_set_timeout(session_.get(), 0);  // time-outs are ours, by phase
  soup_session_set_idle_timeout(session_.get(), 60);
  // An unreadable CA file does not stop construction: extraCa_ stays null, and onAcceptCertificate
  // then refuses whatever the system store refused.
  if (!options_.extraCaFile.empty()) {
    GError* raw = nullptr;
    extraCa_.reset(g_tls_file_database_new(options_.extraCaFile.c_str(), &raw));
    GErrorPtr error(raw);
    if (!extraCa_)
      Logger::warning(LogType::http, std::string("Cannot read the extra CA file: ") + (error ? error->message : ""));
  }
}

HttpClient::~HttpClient() = default;

// Copies the base options as they are now, so later changes through options() reach only requests
// made afterwards. The content type is not copied; send applies it when the request has a text
// body. The body limit stays at its default until the caller raises it.
RequestOptions HttpClient::newRequest(std::string method, std::string path) const {
  RequestOptions r;
  r.method = std::move(method);
  r.baseUrl = options_.baseUrl;
  r.path = std::move(path);
  r.headers = options_.headers;
  r.connectTimeout = options_.connectTimeout;
  r.receiveTimeout = options_.receiveTimeout;
  r.sendTimeout = options_.sendTimeout;
  return r;
}

Task<HttpResponse> HttpClient::fetch(RequestOptions request) {
  // Keeps the client, its session and its interceptors alive while the coroutine is suspended,
  // even if the caller drops its last reference.
  auto self = shared_from_this();
  // The hooks edit this coroutine's own copy in list order, so a later interceptor sees what
  // earlier ones set. One that logs headers must therefore come after those that add them.
  for (auto& interceptor : interceptors_) interceptor->onRequest(request);

  // The error is copied out of the handler because C++ forbids co_await inside a catch block, and
  // the error hooks have to be awaited.
  std::optional<HttpClientError> failure;
  std::optional<HttpResponse> response;
  try {
    auto sending = send(request);
    response = co_await sending;
  } catch (const HttpClientError& e) {
    failure = e;
  }
  if (failure) {
    // The first interceptor to give a response ends the search. That response goes straight to the
    // caller without passing the onResponse loop below; a hook that repeats the call through fetch
    // has already run it there.
    for (auto& interceptor : interceptors_) {
      auto handling = interceptor->onError(*failure);
      auto resolved = co_await handling;  // an interceptor rejects by throwing
      if (resolved) co_return std::move(*resolved);
    }
    throw *failure;
  }
  for (auto& interceptor : interceptors_) interceptor->onResponse(*response);
  co_return std::move(*response);
}

namespace {

// Phase timers of one exchange: connect until the headers are written, then send until the
// body is written (when there is a send time-out), then receive until the response is read.
struct Exchange {
  GObjectPtr<GCancellable> cancellableHolder{g_cancellable_new()};
  GCancellable* cancellable = cancellableHolder.get();
  SourceId timer;
  std::optional<HttpErrorKind> timedOut;
  HttpErrorKind phase = HttpErrorKind::connectionTimeout;
  RequestOptions request;
  bool hasBody = false;
  std::string origin;  // scheme://host:port of the address asked for

  void stopTimer() { timer.remove(); }
  // Replaces the running timer, so one phase at a time is measured. The callback holds a raw
  // pointer to this object, which must stay at its address until the timer is stopped.
  void startPhase(HttpErrorKind kind, std::chrono::milliseconds limit) {
    stopTimer();
    phase = kind;
    timer = SourceId(g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
          auto* ex = static_cast<Exchange*>(data);
          // Returning G_SOURCE_REMOVE makes GLib destroy the source, so the holder gives up its id
          // first; a later stopTimer would otherwise remove a source that is gone.
          ex->timer.release();
          // Noted before the cancellation, which reaches transfer as a plain "cancelled" error.
          // This value lets it report the phase instead.
          ex->timedOut = ex->phase;
          g_cancellable_cancel(ex->cancellable);
          return G_SOURCE_REMOVE;
        },
        this, nullptr));
  }
};

// Without a body the wait for the answer starts at once: with the default limits a GET has 5000 ms
// until its headers are written, then 30000 ms for the whole answer. With a body, the send limit
// runs if there is one; otherwise no timer runs until onWroteBody starts the receive phase.
void onWroteHeaders(SoupMessage*, gpointer data) {
  auto* ex = static_cast<Exchange*>(data);
  if (ex->hasBody && ex->request.sendTimeout) {
    ex->startPhase(HttpErrorKind::sendTimeout, *ex->request.sendTimeout);
  } else if (!ex->hasBody) {
    ex->startPhase(HttpErrorKind::receiveTimeout, ex->request.receiveTimeout);
  } else {
    ex->stopTimer();
  }
}

void onWroteBody(SoupMessage*, gpointer data) {
  auto* ex = static_cast<Exchange*>(data);
  ex->startPhase(HttpErrorKind::receiveTimeout, ex->request.receiveTimeout);
}

// A certificate the system store refused is accepted only when it chains to the extra CA.
std::string originOf(GUri* uri) {
  const int port = g_uri_get_port(uri);
  return std::string(g_uri_get_scheme(uri)) + "://" + (g_uri_get_host(uri) ? g_uri_get_host(uri) : "") + ":" +
         std::to_string(port);
}

// A redirect elsewhere, or to plain HTTP, does not take the program's credentials along.
void onRestarted(SoupMessage* msg, gpointer data) {
  const auto* ex = static_cast<Exchange*>(data);
  GUri* now = soup_message_get_uri(msg);
  if (originOf(now) == ex->origin && g_ascii_strcasecmp(g_uri_get_scheme(now), "https") == 0) return;
  auto* headers = soup_message_get_request_headers(msg);
  soup_message_headers_remove(headers, "Authorization");
  soup_message_headers_remove(headers, "X-API-Key");
}

// libsoup asks this only about a certificate that failed its normal check, and TRUE overrides that
// result. The user data is the extra CA database itself, not the Exchange as in the other
// handlers.
gboolean onAcceptCertificate(SoupMessage* msg, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer db) {
  if (!db) return FALSE;
  GUri* uri = soup_message_get_uri(msg);
  // Passing the host as identity makes the check cover the name too; a chain to the extra CA
  // issued for another host is still refused.
  GObjectPtr<GSocketConnectable> identity(
      g_network_address_new(g_uri_get_host(uri), static_cast<guint16>(g_uri_get_port(uri))));
  // No error is collected because a check that cannot be completed returns a non-zero flag, which
  // counts as a refusal below.
  GTlsCertificateFlags flags =
      g_tls_database_verify_chain(G_TLS_DATABASE(db), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                  identity.get(), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
  return flags == 0;
}

// The specific G_IO_ERROR codes are tested before the whole domain, which would otherwise turn
// them into connectionError. Expired phase timers also arrive as cancelled, so the caller has to
// look at timedOut first.
HttpErrorKind kindOf(const GError* error) {
  if (error->domain == G_TLS_ERROR) return HttpErrorKind::badCertificate;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return HttpErrorKind::cancel;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return HttpErrorKind::receiveTimeout;
  if (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR) return HttpErrorKind::connectionError;
  return HttpErrorKind::unknown;
}

// The body as it comes, chunk by chunk; nothing once it grows past `limit` (or on an error,
// which goes to `error`).
Task<std::optional<std::string>> readBody(GInputStream* stream, GCancellable* cancellable, std::size_t limit,
                                          GError** error) {
  // Nothing with `error` set means that reading failed; nothing with `error` unset means that the
  // limit was passed. The caller relies on this difference.
  constexpr gsize kChunk = 64 * 1024;
  std::string body;
  for (;;) {
    auto reading = gioAsync([&](GAsyncReadyCallback cb, gpointer data) {
      g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, cancellable, cb, data);
    });
    auto result = co_await reading;
    GBytesPtr chunk(g_input_stream_read_bytes_finish(stream, result.get(), error));
    if (!chunk) co_return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    // Tested before appending, so the text held does not exceed the limit. With 2097152 bytes
    // allowed, 32 full chunks of 65536 fit exactly; an empty chunk then ends the body normally,
    // while one more byte gives it up.
    const bool over = body.size() + size > limit;
    if (size > 0 && !over) body.append(data, size);
    if (over) co_return std::nullopt;
    if (size == 0) co_return body;
  }
}

// Sets the request body; its size in bytes.
gsize setRequestBody(SoupMessage* msg, const RequestOptions& request, const std::string& defaultContentType) {
  if (!request.body) return 0;
  if (const auto* text = std::get_if<std::string>(&*request.body)) {
    GBytesPtr bytes(g_bytes_new(text->data(), text->size()));
    // A content type set on the request wins over the client's default, in whatever case its name
    // was written.
    auto contentType = request.headers.count("content-type") ? request.headers.at("content-type") : defaultContentType;
    soup_message_set_request_body_from_bytes(msg, contentType.c_str(), bytes.get());
    return text->size();
  }
  const auto& form = std::get<MultipartForm>(*request.body);
  std::unique_ptr<SoupMultipart, SoupMultipartFree> multipart(soup_multipart_new(SOUP_FORM_MIME_TYPE_MULTIPART));
  for (const auto& [name, value] : form.fields)
    soup_multipart_append_form_string(multipart.get(), name.c_str(), value.c_str());
  for (const auto& file : form.files) {
    GBytesPtr bytes(g_bytes_new(file.bytes.data(), file.bytes.size()));
    soup_multipart_append_form_file(multipart.get(), file.field.c_str(), file.fileName.c_str(),
                                    file.contentType.c_str(), bytes.get());
  }
  GBytes* rawBody = nullptr;
  // Writes the multipart content type with its boundary into the message headers. The null type
  // passed below leaves that header alone; another value there would lose the boundary, and the
  // server could not split the parts.
  soup_multipart_to_message(multipart.get(), soup_message_get_request_headers(msg), &rawBody);
  GBytesPtr body(rawBody);
  soup_message_set_request_body_from_bytes(msg, nullptr, body.get());
  return g_bytes_get_size(body.get());
}

// The response headers, each name once with all its values.
std::vector<std::pair<std::string, std::vector<std::string>>> responseHeaders(SoupMessage* msg) {
  std::vector<std::pair<std::string, std::vector<std::string>>> headers;
  soup_message_headers_foreach(
      soup_message_get_response_headers(msg),
      [](const char* name, const char* value, gpointer out) {
        auto* list = static_cast<std::vector<std::pair<std::string, std::vector<std::string>>>*>(out);
        // A linear search keeps the order of arrival and the spelling seen first: "Set-Cookie: a"
        // followed by "set-cookie: b" gives one entry "Set-Cookie" with the values a and b.
        for (auto& [n, values] : *list) {
          if (strcasecmp(n.c_str(), name) == 0) {
            values.emplace_back(value);
            return;
          }
        }
        list->push_back({name, {value}});
      },
      &headers);
  return headers;
}

// The answer to `request` (sent to `uri`) that `msg` received with `body`; thrown when its
// status is not a success.
HttpResponse responseOf(SoupMessage* msg, const RequestOptions& request, const std::string& uri, std::string body) {
  HttpResponse response;
  response.requestOptions = request;
  response.statusCode = static_cast<int>(soup_message_get_status(msg));
  response.body = std::move(body);
  // An empty body leaves `data` as JSON null. Text that does not parse becomes a JSON string, so
  // readers of `data` must check its type before using it as an object.
  if (!response.body.empty()) {
    auto decoded = tryParseJson(response.body);
    response.data = decoded ? std::move(*decoded) : nlohmann::json(response.body);
  }
  response.headers = responseHeaders(msg);
  response.realUri = takeString(g_uri_to_string(soup_message_get_uri(msg)));
  response.redirected = response.realUri != uri;
  if (response.statusCode < 200 || response.statusCode > 299) {
    // Built before the throw because the response, status included, is moved into the error there.
    // The error keeps the body and headers, which the error hooks read.
    std::string text = "The request returned status " + std::to_string(response.statusCode);
    throw HttpClientError(HttpErrorKind::badResponse, request, std::move(response), text);
  }
  return response;
}

// Sends `msg` and reads the body of the answer, each phase within its time limit.
Task<std::string> transfer(SoupSession* session, GTlsDatabase* extraCa, SoupMessage* msg, RequestOptions request,
                           std::string uri) {
  // The signal handlers and the timer hold this address across suspensions. Session, database and
  // message are only borrowed, so the awaiting send must keep them alive.
  auto exchange = std::make_unique<Exchange>();
  exchange->request = request;
  exchange->hasBody = request.body.has_value();
  // Read before sending, because a redirect changes the message's address and onRestarted needs
  // the first one for comparison.
  exchange->origin = originOf(soup_message_get_uri(msg));
  // Disconnected before the exchange goes (declared after it).
  SignalConnection handlers[] = {
      {msg, g_signal_connect(msg, "restarted", G_CALLBACK(onRestarted), exchange.get())},
      {msg, g_signal_connect(msg, "wrote-headers", G_CALLBACK(onWroteHeaders), exchange.get())},
      {msg, g_signal_connect(msg, "wrote-body", G_CALLBACK(onWroteBody), exchange.get())},
      {msg, g_signal_connect(msg, "accept-certificate", G_CALLBACK(onAcceptCertificate), extraCa)},
  };
  // Started before the send, so name lookup, connection and TLS handshake all count towards the
  // connect limit.
  exchange->startPhase(HttpErrorKind::connectionTimeout, request.connectTimeout);

  auto sending = gioAsync([&](GAsyncReadyCallback cb, gpointer data) {
    soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, exchange->cancellable, cb, data);
  });
  // Resumes when the answer's headers are in. The body is still to be read from the stream, so the
  // receive timer keeps running through readBody.
  auto result = co_await sending;
  GError* sendError = nullptr;
  GObjectPtr<GInputStream> stream(soup_session_send_finish(session, result.get(), &sendError));
  GErrorPtr error(sendError);
  std::optional<std::string> body;
  if (!error) {
    GError* readError = nullptr;
    auto reading = readBody(stream.get(), exchange->cancellable, request.bodyLimit, &readError);
    body = co_await reading;
    error.reset(readError);
    // Over the limit, cancelling abandons the exchange instead of leaving the rest of the answer
    // to arrive.
    if (!body && !error) g_cancellable_cancel(exchange->cancellable);
  }
  exchange->stopTimer();
  for (auto& handler : handlers) handler.disconnect();
  if (!error && !body) {
    Logger::warning(LogType::http, "Response body over the call's limit from " + uri);
    throw HttpClientError(HttpErrorKind::badResponse, request, std::nullopt,
                          "the response body is over the call's limit");
  }

  if (error) {
    // A recorded time-out comes first: after an expired connect phase the error itself says only
    // "cancelled", which kindOf would report as cancel.
    HttpErrorKind kind = exchange->timedOut ? *exchange->timedOut : kindOf(error.get());
    throw HttpClientError(kind, request, std::nullopt, error->message);
  }
  co_return std::move(*body);
}

}  // namespace

Task<HttpResponse> HttpClient::send(RequestOptions request) {
  auto self = shared_from_this();
  const std::string uri = request.uri();
  SoupMessage* msg = soup_message_new(request.method.c_str(), uri.c_str());
  if (!msg) throw HttpClientError(HttpErrorKind::unknown, request, std::nullopt, "invalid address " + uri);
  // Takes over the reference from soup_message_new and drops it when the coroutine ends, also by a
  // throw.
  GObjectPtr<SoupMessage> message(msg);

  SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
  for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());

  // Done after the headers are copied, so that the multipart type with its boundary replaces a
  // content type given by the caller. The size returned for a form includes the boundaries and
  // part headers, and is checked before anything is sent.
  const gsize bodySize = setRequestBody(msg, request, options_.contentType);
  if (bodySize > request.bodyLimit)
    throw HttpClientError(HttpErrorKind::unknown, request, std::nullopt, "the request body is over the call's limit");
  auto transferring = transfer(session_.get(), extraCa_.get(), msg, request, uri);
  std::string body = co_await transferring;
  // Throws for a status outside 200 to 299, so fetch sees a 404 the same way as a broken
  // connection, but with the response attached.
  auto response = responseOf(msg, request, uri, std::move(body));
  co_return response;
}

}  // namespace quilo
