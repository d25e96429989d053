// The backend client against the real sandbox over verified HTTPS, and against a small local
// server for statuses and stalls the sandbox never produces.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <fstream>

#include "base/service_registry.h"
#include "localization/localizations.h"
#include "model/exceptions.h"
#include "network/api_client.h"
#include "network/error_message.h"
#include "network/interceptors/interceptors.h"
#include "service/logger/logger.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "support/sandbox.h"

using namespace quilo;
using namespace std::chrono_literals;

namespace {

// Collects each log message in memory, so tests can check both what was logged and what must never
// be.
struct LogRecorder : LoggerService {
  std::vector<std::string> lines;
  void log(const LogEntity& e) override { lines.push_back(e.message); }
  // Substring search over all lines. A secret is therefore found even in the middle of a longer
  // message.
  bool contains(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  }
};

// Answers /status/N with status N (and a body from the query "body"), /big/N with N bytes sent
// in chunks (no length announced), and /stall never.
struct StatusServer {
  // The server is created before the constructor body runs. The struct owns this reference and
  // gives it up in its destructor.
  SoupServer* server = soup_server_new(nullptr, nullptr);
  int port = 0;
  StatusServer() {
    // A null path makes this the handler for all paths. It runs on the main loop, so requests are
    // answered only while a test is running that loop.
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer) {
          std::string p = path;
          if (p.find("/stall") != std::string::npos) {
            // The message is never resumed, so the client can only end the call through its own
            // receive timeout.
            soup_server_message_pause(msg);  // never answered
            return;
          }
          if (p.rfind("/big/", 0) == 0) {
            // Skips the five characters of "/big/": "/big/1000" gives 1000 bytes.
            const std::string bytes(std::strtoul(p.c_str() + 5, nullptr, 10), 'x');
            // Chunked encoding announces no length, so a client that limits body size has to count
            // the bytes as they arrive.
            soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg), SOUP_ENCODING_CHUNKED);
            soup_server_message_set_status(msg, 200, nullptr);
            SoupMessageBody* body = soup_server_message_get_response_body(msg);
            // Copied because the string is destroyed when the handler returns, while libsoup sends
            // the body later.
            soup_message_body_append(body, SOUP_MEMORY_COPY, bytes.data(), bytes.size());
            soup_message_body_complete(body);
            return;
          }
          // Never throw here: an exception must not unwind through libsoup.
          const auto tail = p.substr(p.rfind('/') + 1);
          // The last path segment is the status: "/status/404" gives 404. An empty or non-numeric
          // segment also gives 404, so any unknown path is answered as not found.
          guint status = tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos
                             ? 404
                             : static_cast<guint>(std::strtoul(tail.c_str(), nullptr, 10));
          // The query table is null when the URL has no query string.
          const char* body = query ? static_cast<const char*>(g_hash_table_lookup(query, "body")) : nullptr;
          soup_server_message_set_status(msg, status, nullptr);
          // Copied because the text belongs to the query table, which need not live until the
          // response is sent.
          if (body) soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body, strlen(body));
        },
        nullptr, nullptr);
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    // The port actually chosen is known only after listening has begun, so it is read back from
    // the server's address.
    port = g_uri_get_port(static_cast<GUri*>(uris->data));
    // The caller owns both the list and its URIs, so both are released.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~StatusServer() {
    // Stops listening and drops open connections, stalled ones included, before the reference is
    // given up.
    soup_server_disconnect(server);
    g_object_unref(server);
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// Answers "/to/<port>" with a redirect to that port's "/seen", and notes the credentials each
// "/seen" request carried.
struct RedirectServer {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  int port = 0;
  // One entry per request that was not a redirect: the credential header names found, each
  // followed by a space. An empty string means a request arrived without credentials, an empty
  // vector that none arrived.
  std::vector<std::string> seen;
  RedirectServer() {
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
          std::string p = path;
          if (p.rfind("/to/", 0) == 0) {
            const std::string target = "http://127.0.0.1:" + p.substr(4) + "/seen";
            soup_server_message_set_redirect(msg, 302, target.c_str());
            return;
          }
          auto* headers = soup_server_message_get_request_headers(msg);
          std::string credentials;
          for (const char* name : {"Authorization", "X-API-Key"}) {
            if (soup_message_headers_get_one(headers, name)) credentials += std::string(name) + " ";
          }
          // The handler reaches this object through the pointer given at registration, so the
          // struct must stay at its address while the server runs.
          static_cast<RedirectServer*>(self)->seen.push_back(credentials);
          soup_server_message_set_status(msg, 200, nullptr);
          // A string literal lives as long as the program, so no copy is needed. 2 is its length.
          soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_STATIC, "{}", 2);
        },
        this, nullptr);
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~RedirectServer() {
    soup_server_disconnect(server);
    g_object_unref(server);
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// Fixture for calls made straight through the client, without repositories. A test starts its own
// server, passes the address to client(), and then sends requests with performRequest() or
// failureOf(). The store holds the tokens that requests and refreshes use, and the recorder sees
// what the pipeline logs.
class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceRegistry::instance().resetForTesting();
    recorder = std::make_shared<LogRecorder>();
    Logger::instance().resetForTesting(LoggerConfiguration{}, {recorder});
    store = std::make_shared<test::MemoryStore>();
  }
  void TearDown() override {
    // Takes the recorder out of the logger singleton, so later tests do not log into this one's.
    Logger::instance().resetForTesting(LoggerConfiguration{}, {});
    ServiceRegistry::instance().resetForTesting();
  }
  // An empty ca names no certificate file, so the sandbox is then not trusted. The callback stands
  // in for the app's sign-out: it counts the refusal and empties the store. It captures the
  // fixture, so a client must not be used after the test ends.
  std::shared_ptr<HttpClient> client(const std::string& baseUrl, const std::string& ca = {},
                                     std::chrono::milliseconds receive = 30s) {
    ApiClientSettings settings{baseUrl, "en", ca, 5s, receive};
    return getDio("quilo_lite/1.0.0 linux/1", settings, store, [this]() -> Task<void> {
      ++signInRefused;
      auto clearing = store->clear();
      co_await clearing;
    });
  }
  // Hands the exception back as a value, so one failure can be checked for its type with holds()
  // and for its text with errorMessage(). Null means the call succeeded.
  std::exception_ptr failureOf(std::shared_ptr<HttpClient> c, DioRequest r) {
    try {
      test::runTask(performRequest(c, r), 20s);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  // The order matters: the device comes first because registration and login both send its uuid,
  // and the account must exist before the login that returns the tokens. Leaves deviceId and both
  // tokens set for the test.
  nlohmann::json registerAndLogin(std::shared_ptr<HttpClient> c) {
    // ordered_json keeps the fields in the order written here, where plain json would sort them by
    // name.
    nlohmann::ordered_json device{{"deviceType", "Debian GNU/Linux 12"}, {"name", "Desk"}};
    auto registered = test::runTask(performRequest(
        c, DioRequest{{RequestMethod::post, "quilo2-controller/v1/devices"}, device.dump(), {}, {}, withXApiKey()}));
    deviceId = registered["uuid"].get<std::string>();
    nlohmann::ordered_json reg{{"deviceUUID", deviceId},         {"username", "anna@example.com"},
                               {"password", "correct-horse"},    {"isNewsletterAllowed", false},
                               {"hasAppSpecificContent", false}, {"isMocAnonymousUser", false}};
    test::runTask(performRequest(
        c, DioRequest{
               {RequestMethod::post, "quilo2-controller/v1/users/register/free"}, reg.dump(), {}, {}, withXApiKey()}));
    nlohmann::ordered_json login{
        {"deviceUUID", deviceId}, {"username", "anna@example.com"}, {"password", "correct-horse"}};
    auto user = test::runTask(performRequest(
        c, DioRequest{{RequestMethod::post, "quilo2-controller/v1/users/login"}, login.dump(), {}, {}, withXApiKey()}));
    // No repository takes part here, so the tokens are saved by hand. getUser() and the refresh
    // depend on them.
    test::runTask(store->setString("accessToken", user["token"]["accessToken"].get<std::string>()));
    test::runTask(store->setString("refreshToken", user["token"]["refreshToken"].get<std::string>()));
    return user;
  }
  // Counts over the whole log, so numbers add up during a test. It compares the end of the path:
  // "v1/users/user" does not count "v1/users/login".
  static int requestsTo(const test::SandboxBackend& sandbox, const std::string& pathEnd) {
    std::ifstream log(sandbox.requestLogPath());
    int count = 0;
    for (std::string line; std::getline(log, line);) {
      const auto path = nlohmann::json::parse(line).value("path", "");
      // The length check has to come first, because the unsigned subtraction would wrap around for
      // a path shorter than the ending. The comparison adds 0 or 1.
      count +=
          path.size() >= pathEnd.size() && path.compare(path.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0;
    }
    return count;
  }
  // The authorization headers are made from the store when this is called, so a test has to change
  // the token before building the request.
  DioRequest getUser() {
    return DioRequest{
        {RequestMethod::get, "quilo2-controller/v1/users/user"}, {}, {}, {}, withAuthorizationHeaders(*store)};
  }

  std::shared_ptr<LogRecorder> recorder;
  std::shared_ptr<test::MemoryStore> store;
  // How often the pipeline gave up on the sign-in and ran the callback.
  int signInRefused = 0;
  std::string deviceId;
};

// True for E and types derived from it, false for other exceptions. Being a plain function per
// type, it can also be put in a table, as the foreign bodies below do.
template <typename E>
bool holds(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TEST_F(Pipeline, SignedInCallsCarryTheUserIdAndSecretsStayOutOfTheLog) {
  test::SandboxBackend sandbox;
  auto c = client(sandbox.baseUrl(), sandbox.caFile());
  auto user = registerAndLogin(c);
  // The ids are set as properties by hand, the job of the repositories elsewhere, so that the next
  // call can carry them.
  setProperty(user["appUserUUID"].get<std::string>(), property::kUserId);
  setProperty(deviceId, property::kDeviceId);
  auto again = test::runTask(performRequest(c, getUser()));
  EXPECT_EQ(again["appUserUUID"], user["appUserUUID"]);

  std::ifstream log(sandbox.requestLogPath());
  // The loop leaves the last line of the log in last, which is the request just made.
  std::string line, last;
  while (std::getline(log, line)) last = line;
  auto entry = nlohmann::json::parse(last);
  EXPECT_NE(entry.dump().find(user["appUserUUID"].get<std::string>()), std::string::npos) << last;
  EXPECT_NE(entry.dump().find("x-request-id"), std::string::npos);

  // Messages must have reached the recorder before the checks, or the absence of a secret would
  // prove nothing.
  Logger::instance().flush();
  // Shows that the login was logged at all. The checks further down, that its password and tokens
  // are missing, only mean something because of this.
  EXPECT_TRUE(recorder->contains("uri: " + sandbox.baseUrl() + "quilo2-controller/v1/users/login"));
  EXPECT_TRUE(recorder->contains("Authorization ***"));
  EXPECT_FALSE(recorder->contains("correct-horse"));
  EXPECT_FALSE(recorder->contains(user["token"]["accessToken"].get<std::string>()));
  EXPECT_FALSE(recorder->contains(user["token"]["refreshToken"].get<std::string>()));
  EXPECT_FALSE(recorder->contains("sandboxquilo2linux"));
}

TEST_F(Pipeline, ExpiredAccessTokenIsRefreshedOnceAndTheCallRepeated) {
  test::SandboxBackend sandbox;
  auto c = client(sandbox.baseUrl(), sandbox.caFile());
  registerAndLogin(c);
  // Only the access token is spoiled. The refresh token remains valid, so the pipeline can recover
  // by itself.
  test::runTask(store->setString("accessToken", "expired-or-unknown"));
  auto user = test::runTask(performRequest(c, getUser()));
  EXPECT_TRUE(user.contains("appUserUUID"));
  // The renewed token has to be saved, not just used for the repeated call.
  EXPECT_NE(store->getString("accessToken"), "expired-or-unknown");
  EXPECT_EQ(signInRefused, 0);
}

TEST_F(Pipeline, SimultaneousRefusalsShareOneRefresh) {
  test::SandboxBackend sandbox;
  auto c = client(sandbox.baseUrl(), sandbox.caFile());
  registerAndLogin(c);
  test::runTask(store->setString("accessToken", "expired-or-unknown"));
  // Both calls are under way before the loop runs, so the second is refused while the first
  // refusal is still being dealt with.
  auto first = performRequest(c, getUser());
  auto second = performRequest(c, getUser());
  ASSERT_TRUE(test::runUntil([&] { return first.done() && second.done(); }, 20s));
  EXPECT_TRUE(first.result().contains("appUserUUID"));
  EXPECT_TRUE(second.result().contains("appUserUUID"));
  // With a refresh for each refusal this would be 2.
  EXPECT_EQ(requestsTo(sandbox, "v1/refresh_token"), 1);
  EXPECT_EQ(requestsTo(sandbox, "v1/users/user"), 4) << "each call refused once and repeated once";
  EXPECT_EQ(signInRefused, 0);

  // The renewed pair is what the store holds: the next expiry renews again.
  test::runTask(store->setString("accessToken", "expired-again"));
  EXPECT_TRUE(test::runTask(performRequest(c, getUser()), 20s).contains("appUserUUID"));
  // The log still holds the first refresh, so one more makes 2.
  EXPECT_EQ(requestsTo(sandbox, "v1/refresh_token"), 2);
}

TEST_F(Pipeline, ACallSentWithAReplacedTokenRepeatsWithoutRefreshing) {
  test::SandboxBackend sandbox;
  auto c = client(sandbox.baseUrl(), sandbox.caFile());
  registerAndLogin(c);
  auto stale = getUser();
  // Replaces the header after the request was built. The store keeps its valid token, so the call
  // looks like one sent just before another call renewed it.
  stale.options->headers["Authorization"] = createBearerAccessToken("replaced-meanwhile");
  EXPECT_TRUE(test::runTask(performRequest(c, stale), 20s).contains("appUserUUID"));
  // The refused token differs from the stored one, so repeating with the stored one is enough and
  // no refresh is spent.
  EXPECT_EQ(requestsTo(sandbox, "v1/refresh_token"), 0);
  EXPECT_EQ(requestsTo(sandbox, "v1/users/user"), 2);
}

TEST_F(Pipeline, RefusedRefreshCleansDataAndGivesUnauthorized) {
  test::SandboxBackend sandbox;
  auto c = client(sandbox.baseUrl(), sandbox.caFile());
  registerAndLogin(c);
  test::runTask(store->setString("accessToken", "unknown"));
  // With the refresh token unknown too, the renewal itself is refused and the pipeline has to give
  // up.
  test::runTask(store->setString("refreshToken", "unknown-refresh"));
  auto failure = failureOf(c, getUser());
  EXPECT_TRUE(holds<UnauthorizedException>(failure));
  EXPECT_EQ(signInRefused, 1);
  // Emptied by the fixture's callback, which the pipeline must have run before the failure reached
  // the caller.
  EXPECT_FALSE(store->containsKey("accessToken"));
  EXPECT_EQ(
      errorMessage(failure, lookupAppLocalizations("en")),
      "Due to your inactivity, you have been automatically logged out to secure your account. Please log in again.");
}

TEST_F(Pipeline, StatusTable) {
  StatusServer server;
  auto c = client(server.baseUrl());
  struct Case {
    std::string path;
    RequestMethod method;
    std::string kind;
  } cases[] = {
      {"quilo2-controller/v1/status/401", RequestMethod::get, "unauthorized"},
      {"quilo2-controller/v1/status/403", RequestMethod::get, "unauthorized"},
      {"quilo2-controller/v1/status/404", RequestMethod::get, "notfound"},
      {"quilo2-controller/v1/status/418", RequestMethod::get, "badresponse"},
      {"quilo2-controller/v1/status/400", RequestMethod::get, "badresponse"},
      {"quilo2-controller/v1/status/509", RequestMethod::get, "badresponse"},
      {"quilo2-controller/v1/status/510", RequestMethod::get, "server"},
      {"quilo2-controller/v1/status/511", RequestMethod::get, "server"},
  };
  // 500 to 508 are server errors. The table above sets the edge: 509 is a bad response, while 510
  // and 511 are server errors again, so a simple check for 500 and above would not do.
  for (int s = 500; s <= 508; ++s) {
    auto failure = failureOf(c, DioRequest{{RequestMethod::get, "quilo2-controller/v1/status/" + std::to_string(s)}});
    EXPECT_TRUE(holds<ServerErrorException>(failure)) << s;
  }
  for (const auto& cs : cases) {
    auto failure = failureOf(c, DioRequest{{cs.method, cs.path}});
    // Any kind other than the three named here is checked as a bad response, so a new kind in the
    // table needs its own branch.
    bool ok = cs.kind == "unauthorized" ? holds<UnauthorizedException>(failure)
              : cs.kind == "notfound"   ? holds<NotFoundException>(failure)
              : cs.kind == "server"     ? holds<ServerErrorException>(failure)
                                        : holds<BadResponseException>(failure);
    EXPECT_TRUE(ok) << cs.path;
  }
}

TEST_F(Pipeline, ErrorBodiesAndTheRefreshCall404) {
  StatusServer server;
  auto c = client(server.baseUrl());
  const auto& en = lookupAppLocalizations("en");
  auto withBody =
      failureOf(c, DioRequest{{RequestMethod::get, "quilo2-controller/v1/status/{code}"},
                              {},
                              std::map<std::string, std::string>{{"code", "404"}},
                              std::map<std::string, nlohmann::json>{{"body", R"({"errorCode":1,"status":404})"}}});
  // The status decides the type of the exception. {code} is filled from the path values, giving
  // "status/404", and the server sends the "body" query value back as its response.
  ASSERT_TRUE(holds<NotFoundException>(withBody));
  // The errorCode in the body decides the text, here a more precise one than the status alone
  // would give.
  EXPECT_EQ(errorMessage(withBody, en), "Device doesn't exist. Please try again.");

  auto unknownCode =
      failureOf(c, DioRequest{{RequestMethod::get, "quilo2-controller/v1/status/500"},
                              {},
                              {},
                              std::map<std::string, nlohmann::json>{{"body", R"({"errorCode":12345,"status":500})"}}});
  // A well-formed body with a code that has no text of its own gets this message, which differs
  // from the one for an unreadable body below.
  EXPECT_EQ(errorMessage(unknownCode, en), "An unknown error occurred.");

  auto notJson = failureOf(c, DioRequest{{RequestMethod::get, "quilo2-controller/v1/status/404"},
                                         {},
                                         {},
                                         std::map<std::string, nlohmann::json>{{"body", "<html>nope</html>"}}});
  ASSERT_TRUE(holds<NotFoundException>(notJson));
  EXPECT_EQ(errorMessage(notJson, en), "Ooops. Something unexpected happened.");

  // A proxy's or gateway's own body, HTML or JSON, never hides what the status says.
  struct Foreign {
    int status;
    const char* body;
    std::function<bool(std::exception_ptr)> expected;
  } foreign[] = {
      {401, "<html><body>401 Authorization Required</body></html>", holds<UnauthorizedException>},
      {403, R"({"message":"denied by proxy"})", holds<UnauthorizedException>},
      {404, R"({"error":"no route"})", holds<NotFoundException>},
      {500, R"({"message":"x"})", holds<ServerErrorException>},
      {502, "<html>Bad Gateway</html>", holds<ServerErrorException>},
      {400, R"({"errorCode":"one","status":400})", holds<BadResponseException>},
  };
  for (const auto& f : foreign) {
    auto failure =
        failureOf(c, DioRequest{{RequestMethod::get, "quilo2-controller/v1/status/" + std::to_string(f.status)},
                                {},
                                {},
                                std::map<std::string, nlohmann::json>{{"body", f.body}}});
    EXPECT_TRUE(f.expected(failure)) << f.status << " " << f.body;
    // For 400, 401 and 403 only the type is checked. The general text is expected from 404
    // upwards.
    if (f.status >= 404) {
      EXPECT_EQ(errorMessage(failure, en), "Ooops. Something unexpected happened.") << f.body;
    }
  }

  // The refresh call's 404 means the sign-in is gone.
  auto refresh404 =
      failureOf(c, DioRequest{{RequestMethod::post, "quilo2-controller/v1/refresh_token"}, std::string("{}")});
  // "refresh_token" is not a number, so the test server answers 404. On any other path that would
  // be a NotFoundException, but on this one it must not be.
  EXPECT_FALSE(holds<NotFoundException>(refresh404));
}

TEST_F(Pipeline, StalledServerRefusedConnectionAndUntrustedCertificateMeanNoInternet) {
  StatusServer server;
  // The receive timeout is cut from 30 s to 300 ms, well below the 20 s failureOf() waits, so it
  // is the client that ends the call.
  auto stalled = failureOf(client(server.baseUrl(), {}, 300ms), DioRequest{{RequestMethod::get, "stall"}});
  EXPECT_TRUE(holds<NoInternetException>(stalled));
  EXPECT_EQ(errorMessage(stalled, lookupAppLocalizations("en")),
            "Your device is not connected to the Internet. Please check the connection.");

  // Nothing is expected to listen on port 1, so the connection is refused without any HTTP
  // response.
  auto refused = failureOf(client("http://127.0.0.1:1/"), DioRequest{{RequestMethod::get, "x"}});
  EXPECT_TRUE(holds<NoInternetException>(refused));

  // The client is made without the sandbox's certificate file, so verification fails. The server
  // is running, yet the caller gets the same failure as without a network.
  test::SandboxBackend sandbox;
  auto untrusted =
      failureOf(client(sandbox.baseUrl()),
                DioRequest{{RequestMethod::get, "quilo2-controller/v1/settings"}, {}, {}, {}, withXApiKey()});
  EXPECT_TRUE(holds<NoInternetException>(untrusted));
}

TEST(RequestPieces, PathExpansionOptionsAndLoggability) {
  EXPECT_EQ(expandPath("quilo2-controller/v1/devices/{deviceId}/{groupId}", {{"deviceId", "d1"}, {"groupId", "g1"}}),
            "quilo2-controller/v1/devices/d1/g1");
  // Values are percent-encoded, "/" as %2F and "?" as %3F, so an id can add neither a path segment
  // nor a query.
  EXPECT_EQ(expandPath("a/{id}", {{"id", "../x?y"}}), "a/..%2Fx%3Fy");
  auto options = updateOptions(withXApiKey(), RequestMethod::delete_, "quilo2-controller/v1/devices/{deviceId}");
  EXPECT_EQ(options.method, "DELETE");
  // basePath keeps the template with its placeholder unfilled. isLoggable() below decides by this
  // value, so ids in the path do not disturb it.
  EXPECT_EQ(options.extra,
            (std::map<std::string, std::string>{{"basePath", "quilo2-controller/v1/devices/{deviceId}"}}));
  EXPECT_EQ(request_method::fromName("PATCH"), RequestMethod::patch);
  // Method names are matched against a fixed set, and an unknown one throws instead of falling
  // back to a default.
  EXPECT_THROW(request_method::fromName("fetch"), std::invalid_argument);
  EXPECT_EQ(createBearerAccessToken("t"), "Bearer t");

  auto id = generateRequestIdHeader();
  // 11 characters: the 6 of "linux-" and 5 letters or digits.
  ASSERT_EQ(id.size(), 11u);
  EXPECT_EQ(id.rfind("linux-", 0), 0u);
  // The cast is needed because isalnum is undefined for negative char values.
  for (char ch : id.substr(6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)));

  RequestOptions login;
  login.method = "POST";
  login.extra["basePath"] = "quilo2-controller/v1/users/login";
  EXPECT_FALSE(HttpLoggingInterceptor::isLoggable(login));
  for (const char* secret : {"quilo2-controller/v1/feedback", "quilo2-controller/v1/pairing_codes/consume",
                             "quilo2-controller/v1/users/upgrade_anonymous"}) {
    login.extra["basePath"] = secret;
    EXPECT_FALSE(HttpLoggingInterceptor::isLoggable(login)) << secret;
  }
  // An ordinary call is loggable, so the refusals above come from the particular paths and not
  // from a general rule.
  login.method = "GET";
  login.extra["basePath"] = "quilo2-controller/v1/devices";
  EXPECT_TRUE(HttpLoggingInterceptor::isLoggable(login));
  // A request without a basePath counts as loggable.
  login.extra.clear();
  EXPECT_TRUE(HttpLoggingInterceptor::isLoggable(login));
  // Masking reaches nested objects and leaves other fields as they are. The body is parsed and
  // written again, which sorts the keys, so "password" comes before "user" in the result.
  EXPECT_EQ(HttpLoggingInterceptor::maskedBody(R"({"user":{"accessToken":"a","name":"n"},"password":"p"})"),
            R"({"password":"***","user":{"accessToken":"***","name":"n"}})");
  EXPECT_EQ(HttpLoggingInterceptor::maskedBody(R"({"code":"12345","deviceUUID":"d"})"),
            R"({"code":"***","deviceUUID":"d"})");
  EXPECT_EQ(HttpLoggingInterceptor::maskedUri("https://h/v1/pairing_codes?pairingCode=12345"),
            "https://h/v1/pairing_codes?pairingCode=***");
  // Only the value up to the next "&" is replaced, and the parameters on both sides stay.
  EXPECT_EQ(HttpLoggingInterceptor::maskedUri("https://h/v1/x?a=1&pairingCode=12345&b=2"),
            "https://h/v1/x?a=1&pairingCode=***&b=2");
}

TEST_F(Pipeline, CredentialsDoNotFollowARedirectElsewhere) {
  RedirectServer first;
  RedirectServer elsewhere;
  auto c = client(first.baseUrl());
  // Sends both credentials to the first server, which redirects to the given port. The headers are
  // set on the request directly, because fetch() is used here without performRequest().
  auto call = [&](int port) {
    auto request = c->newRequest("GET", "to/" + std::to_string(port));
    request.headers["Authorization"] = "Bearer secret-access";
    request.headers["X-API-Key"] = "secret-key";
    test::runTask(c->fetch(request));
  };
  call(elsewhere.port);
  // A single empty entry shows that the redirect was followed and that neither header came along.
  EXPECT_EQ(elsewhere.seen, std::vector<std::string>{""}) << "another host hears no credentials";
  // Now the redirect leads back to the same host and port, and the headers are still dropped
  // because the connection is not HTTPS. There is one entry, since "/to/" requests are not noted.
  call(first.port);
  EXPECT_EQ(first.seen, std::vector<std::string>{""}) << "nor does plain HTTP";
}

TEST_F(Pipeline, SendTimeoutOnlyForCallsWithABody) {
  StatusServer server;
  auto c = client(server.baseUrl());
  test::runTask(performRequest(c, DioRequest{{RequestMethod::post, "status/200"}, std::string("{}")}));
  // The timeout is left on the shared client's options after a call, which is how it can be read
  // here.
  EXPECT_EQ(c->options().sendTimeout, std::optional<std::chrono::milliseconds>(15s));
  test::runTask(performRequest(c, DioRequest{{RequestMethod::get, "status/200"}}));
  // The call without a body has to clear the value the POST left behind, or it would inherit 15 s.
  EXPECT_FALSE(c->options().sendTimeout.has_value());
}

TEST_F(Pipeline, BodiesStopAtTheCallsLimit) {
  StatusServer server;
  auto c = client(server.baseUrl());
  struct Case {
    std::string method;
    std::size_t size;  // of the response, or of the request body for a POST
    std::size_t limit;
    bool accepted;
  };
  // The limit itself is still allowed: 1000 bytes pass and 1001 do not. 3u << 20 is 3145728 bytes,
  // above the default limit and within the large one. The POST row shows that the limit also
  // covers the body being sent.
  const Case cases[] = {
      {"GET", 1000, 1000, true},
      {"GET", 1001, 1000, false},
      {"GET", 3u << 20, kDefaultBodyLimit, false},
      {"GET", 3u << 20, kLargeBodyLimit, true},
      {"POST", 2000, 1000, false},
  };
  for (const auto& test : cases) {
    const bool post = test.method == "POST";
    auto request = c->newRequest(test.method, post ? "status/200" : "big/" + std::to_string(test.size));
    if (post) request.body = std::string(test.size, ' ');
    request.bodyLimit = test.limit;
    // Going over the limit throws HttpClientError. Both outcomes are compared with accepted, so a
    // missing refusal fails just as an unexpected one does.
    try {
      auto response = test::runTask(c->fetch(request));
      EXPECT_TRUE(test.accepted) << test.method << " " << test.size;
      // An accepted body must arrive whole, not cut off at the limit.
      if (!post) EXPECT_EQ(response.body.size(), test.size);
    } catch (const HttpClientError& e) {
      EXPECT_FALSE(test.accepted) << test.method << " " << test.size << ": " << e.toString();
    }
  }
}
