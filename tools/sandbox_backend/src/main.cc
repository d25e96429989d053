// sandbox_backend: a local HTTPS implementation of the backend web API with its state in
// one JSON file. Prints "listening on PORT" once it accepts connections.
#include "backend.h"
#include "google_oauth.h"
#include "http_server.h"
#include "router.h"
#include "state_store.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Receives the command line. The option parser writes straight into these fields, so an option
// that isn't given keeps the initial value here, and null means "not set" for the strings and
// lists.
struct Options {
  gchar* cert = nullptr;
  gchar* key = nullptr;
  gchar* state = nullptr;
  gint port = 0;
  gchar* host = nullptr;
  gchar** apiKeys = nullptr;
  gchar* brokerHost = nullptr;
  gint brokerPort = 8883;
  gint brokerPlainPort = 1883;
  gchar* brokerUser = nullptr;
  gchar* brokerPassword = nullptr;
  gchar** stun = nullptr;
  gchar** turn = nullptr;
  gchar* turnUser = nullptr;
  gchar* turnPassword = nullptr;
  gint64 tokenTtl = 3600;
  // 30 days, or 2592000 seconds.
  gint64 refreshTtl = 30 * 24 * 3600;
  gint64 pairingTtl = 600;
  gchar* googleSecret = nullptr;
  gchar* googleAudience = nullptr;
  gchar* googleClientId = nullptr;
  gchar* googleClientSecret = nullptr;
  gchar* googleTestEmail = nullptr;
  gchar* anonymousSuffix = nullptr;
  gchar* noEmailSuffix = nullptr;
  gchar* seed = nullptr;
  gchar* requestLog = nullptr;

  Options() = default;
  // A copy would share the pointers, and both destructors would free them.
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  // The option parser hands over what it allocated for each string option.
  ~Options() {
    // g_free and g_strfreev accept null, so unset options need no check. A new string field has to
    // be added to this list, and a new repeatable one to the list below, or its memory leaks.
    for (gchar* text : {cert, key, state, host, brokerHost, brokerUser, brokerPassword, turnUser, turnPassword,
                        googleSecret, googleAudience, googleClientId, googleClientSecret, googleTestEmail,
                        anonymousSuffix, noEmailSuffix, seed, requestLog})
      g_free(text);
    for (gchar** list : {apiKeys, stun, turn}) g_strfreev(list);
  }
};

// Copies a null-terminated string array; a null list gives an empty vector.
std::vector<std::string> strings(gchar** list) {
  std::vector<std::string> result;
  for (gchar** p = list; p && *p; ++p) result.emplace_back(*p);
  return result;
}

// "stun:host:3478" keeps "host:3478" as the host name: clients rebuild the address as
// scheme + host name, so a port must travel inside it.
sandbox::OrderedJson relayServer(const std::string& url, const std::string& scheme, const char* user,
                                 const char* password) {
  std::string rest = url;
  for (const std::string& prefix : {scheme + "://", scheme + ":"}) {
    if (rest.rfind(prefix, 0) == 0) {
      rest = rest.substr(prefix.size());
      break;
    }
  }
  // Only the port search ignores the query. For "turn:relay:5349?transport=tcp" the authority is
  // "relay:5349" and the port 5349, while hostname keeps "relay:5349?transport=tcp".
  std::string authority = rest.substr(0, rest.find('?'));
  // Used when the URL names no port.
  int port = 3478;
  auto colon = authority.rfind(':');
  // A "]" after the last colon means the colon belongs to an IPv6 address. So "[::1]" keeps 3478,
  // while "[::1]:5349" gives 5349.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    try {
      port = std::stoi(authority.substr(colon + 1));
    } catch (const std::exception&) {
      // Replaces the bare stoi message with one that names the URL; main() prints it and exits
      // with 1.
      throw std::runtime_error("bad port in " + url);
    }
  }
  sandbox::OrderedJson server;
  server["hostname"] = rest;
  server["port"] = port;
  server["user"] = user ? user : "";
  // The password member is left out entirely when none was given, whereas user is always present,
  // if need be as an empty string.
  if (password) server["password"] = password;
  return server;
}

// Overwrites only those settings for which an option was given; the others stay as they are in the
// settings. An entry is replaced as a whole, not merged, so a single --stun discards the entire
// earlier list.
void applySettingOptions(const Options& o, sandbox::OrderedJson& settings) {
  // The host switches the whole broker entry on: without it, the broker port, user and password
  // options have no effect.
  if (o.brokerHost) {
    sandbox::OrderedJson broker;
    broker["hostname"] = o.brokerHost;
    // "port" holds the plain port and "sslPort" the TLS one, so --broker-port ends up in
    // "sslPort".
    broker["port"] = o.brokerPlainPort;
    broker["user"] = o.brokerUser ? o.brokerUser : "";
    if (o.brokerPassword) broker["password"] = o.brokerPassword;
    broker["sslPort"] = o.brokerPort;
    settings["mqttServer"] = broker;
  }
  if (o.stun) {
    sandbox::OrderedJson list = sandbox::OrderedJson::array();
    for (const std::string& url : strings(o.stun)) {
      list.push_back(relayServer(url, "stun", nullptr, nullptr));
    }
    settings["stunServers"] = list;
  }
  if (o.turn) {
    sandbox::OrderedJson list = sandbox::OrderedJson::array();
    for (const std::string& url : strings(o.turn)) {
      // All TURN servers share the one user and password; STUN entries above get neither.
      list.push_back(relayServer(url, "turn", o.turnUser, o.turnPassword));
    }
    settings["turnServers"] = list;
  }
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// GLib calls this from the main loop rather than inside the signal handler, so quitting the loop
// here is allowed. It makes g_main_loop_run() in run() return, which leads to the final commit.
gboolean onSignal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Builds everything in dependency order, serves until a signal arrives, then commits once more.
// Locals are destroyed in reverse order, so the server goes first, before the router, the backend
// and the store. Failures throw and are reported by main().
int run(const Options& o) {
  sandbox::Config config;
  config.apiKeys = strings(o.apiKeys);
  config.tokenTtlSeconds = o.tokenTtl;
  config.refreshTtlSeconds = o.refreshTtl;
  config.pairingTtlSeconds = o.pairingTtl;
  // Assigned only when given, so that the defaults in Config survive. This also avoids building a
  // std::string from null.
  if (o.googleSecret) config.googleIssuerSecret = o.googleSecret;
  if (o.googleAudience) config.googleAudience = o.googleAudience;
  if (o.anonymousSuffix) config.anonymousEmailSuffix = o.anonymousSuffix;
  if (o.noEmailSuffix) config.noEmailSuffix = o.noEmailSuffix;

  sandbox::StateStore store(o.state);
  store.load();
  sandbox::Backend backend(config, store);
  // The order matters: stored state is loaded first, the seed is applied to it, and the command
  // line comes last so that its settings win over both.
  if (o.seed) backend.applySeed(readText(o.seed));
  applySettingOptions(o, store.state().serverSettings);
  backend.commit();

  sandbox::GoogleOAuthConfig googleConfig;
  // The same secret goes to the backend's configuration above, so one option sets both sides.
  if (o.googleSecret) googleConfig.issuerSecret = o.googleSecret;
  if (o.googleClientId) googleConfig.clientId = o.googleClientId;
  if (o.googleClientSecret) googleConfig.clientSecret = o.googleClientSecret;
  if (o.googleTestEmail) googleConfig.testEmail = o.googleTestEmail;
  sandbox::GoogleOAuth google(googleConfig);

  // HttpServer keeps only a reference to the router, so it must be declared before the server.
  // Both sets of routes are installed before listening starts.
  sandbox::Router router;
  backend.install(router);
  google.install(router);

  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_files(o.cert, o.key, &error);
  if (!certificate) {
    std::string text = error->message;
    g_clear_error(&error);
    throw std::runtime_error("cannot load certificate: " + text);
  }
  std::optional<std::string> requestLog;
  if (o.requestLog) requestLog = o.requestLog;
  sandbox::HttpServer server(router, certificate, requestLog);
  // The server holds its own reference by now, so the local one can be dropped.
  g_object_unref(certificate);
  // The cast can't truncate, because main() has already checked the range. The returned port
  // differs from the option when that was 0.
  uint16_t port = server.listen(o.host ? o.host : "127.0.0.1", static_cast<uint16_t>(o.port));

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Installed before the port is announced, so a process that waits for the line below can already
  // stop the server in an orderly way.
  g_unix_signal_add(SIGTERM, onSignal, loop);
  g_unix_signal_add(SIGINT, onSignal, loop);
  std::printf("listening on %u\n", static_cast<unsigned>(port));
  // Standard output is usually block-buffered when it is a pipe, so without the flush a parent
  // process would not see the port while the loop runs.
  std::fflush(stdout);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);

  backend.commit();
  return 0;
}

}  // namespace

// Exit status 2 means a bad command line, 1 a failure while starting or running, and 0 a normal
// stop by signal.
int main(int argc, char** argv) {
  Options o;
  // The entries hold addresses of fields in o, so o must outlive the parsing. The all-null entry
  // at the end marks the end of the table.
  GOptionEntry entries[] = {
      {"cert", 0, 0, G_OPTION_ARG_FILENAME, &o.cert, "Server certificate (PEM)", "FILE"},
      {"key", 0, 0, G_OPTION_ARG_FILENAME, &o.key, "Server private key (PEM)", "FILE"},
      {"state", 0, 0, G_OPTION_ARG_FILENAME, &o.state, "State file (JSON)", "FILE"},
      {"port", 0, 0, G_OPTION_ARG_INT, &o.port, "Port; 0 picks a free one (default)", "N"},
      {"host", 0, 0, G_OPTION_ARG_STRING, &o.host, "Numeric address (default 127.0.0.1)", "H"},
      {"api-key", 0, 0, G_OPTION_ARG_STRING_ARRAY, &o.apiKeys, "Accepted API key (repeatable)", "KEY"},
      {"broker-host", 0, 0, G_OPTION_ARG_STRING, &o.brokerHost, "Broker host name", "H"},
      {"broker-port", 0, 0, G_OPTION_ARG_INT, &o.brokerPort, "Broker TLS port (8883)", "N"},
      {"broker-plain-port", 0, 0, G_OPTION_ARG_INT, &o.brokerPlainPort, "Broker plain port (1883)", "N"},
      {"broker-user", 0, 0, G_OPTION_ARG_STRING, &o.brokerUser, "Broker user name", "U"},
      {"broker-password", 0, 0, G_OPTION_ARG_STRING, &o.brokerPassword, "Broker password", "P"},
      {"stun", 0, 0, G_OPTION_ARG_STRING_ARRAY, &o.stun, "STUN server (repeatable)", "URL"},
      {"turn", 0, 0, G_OPTION_ARG_STRING_ARRAY, &o.turn, "TURN server (repeatable)", "URL"},
      {"turn-user", 0, 0, G_OPTION_ARG_STRING, &o.turnUser, "TURN user name", "U"},
      {"turn-password", 0, 0, G_OPTION_ARG_STRING, &o.turnPassword, "TURN credential", "P"},
      {"token-ttl", 0, 0, G_OPTION_ARG_INT64, &o.tokenTtl, "Access token lifetime (3600)", "SECONDS"},
      {"refresh-ttl", 0, 0, G_OPTION_ARG_INT64, &o.refreshTtl, "Refresh token lifetime (30 days)", "SECONDS"},
      {"pairing-ttl", 0, 0, G_OPTION_ARG_INT64, &o.pairingTtl, "Pairing code lifetime (600)", "SECONDS"},
      {"google-issuer-secret", 0, 0, G_OPTION_ARG_STRING, &o.googleSecret,
       "HS256 secret of the test identity-token issuer", "S"},
      {"google-audience", 0, 0, G_OPTION_ARG_STRING, &o.googleAudience, "Required \"aud\" of identity tokens", "ID"},
      {"google-client-id", 0, 0, G_OPTION_ARG_STRING, &o.googleClientId,
       "Client id the fake authorization server accepts (sandbox-desktop-client)", "ID"},
      {"google-client-secret", 0, 0, G_OPTION_ARG_STRING, &o.googleClientSecret,
       "Client secret the fake token endpoint accepts (sandbox-desktop-secret)", "S"},
      {"google-test-email", 0, 0, G_OPTION_ARG_STRING, &o.googleTestEmail,
       "Account prefilled on the consent page (google.parent@example.com)", "EMAIL"},
      {"anonymous-email-suffix", 0, 0, G_OPTION_ARG_STRING, &o.anonymousSuffix,
       "E-mail suffix of accounts made by pairing", "TEXT"},
      {"no-email-suffix", 0, 0, G_OPTION_ARG_STRING, &o.noEmailSuffix,
       "E-mail suffix of social accounts without address", "TEXT"},
      {"seed", 0, 0, G_OPTION_ARG_FILENAME, &o.seed, "Seed document merged at start", "FILE"},
      {"request-log", 0, 0, G_OPTION_ARG_FILENAME, &o.requestLog, "Append one JSON line per request", "FILE"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* context = g_option_context_new("- local backend over HTTPS");
  g_option_context_add_main_entries(context, entries, nullptr);
  GError* error = nullptr;
  if (!g_option_context_parse(context, &argc, &argv, &error)) {
    std::cerr << "sandbox_backend: " << error->message << std::endl;
    g_clear_error(&error);
    g_option_context_free(context);
    return 2;
  }
  g_option_context_free(context);
  // run() passes these three on without testing them for null.
  if (!o.cert || !o.key || !o.state) {
    std::cerr << "sandbox_backend: --cert, --key and --state are required" << std::endl;
    return 2;
  }
  // Checked before the value is narrowed to 16 bits, where 70000 would silently become 4464.
  if (o.port < 0 || o.port > 65535) {
    std::cerr << "sandbox_backend: --port out of range" << std::endl;
    return 2;
  }
  try {
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "sandbox_backend: " << e.what() << std::endl;
    return 1;
  }
}
