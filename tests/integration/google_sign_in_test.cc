// The desktop Google sign-in end to end: the flow of GoogleSignInHelperDesktop against the
// sandbox's fake authorization server over verified HTTPS, with Debian's headless Chromium as the
// system browser (tests/interop/google_consent.mjs answers the consent page), and the identity
// token handed to the sandbox's users/login/google. The listener's own rules (127.0.0.1 only,
// one request, the state check, the time-out) are driven with plain sockets too.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>
#include <regex>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "model/exceptions.h"
#include "network/api_client.h"
#include "plugin_api/url_launcher.h"
#include "quilo/build_config.h"
#include "repository/device_repository.h"
#include "repository/storage_repository.h"
#include "repository/user_repository.h"
#include "service/logger/logger.h"
#include "support/child_process.h"
#include "support/google_consent.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "support/sandbox.h"
#include "usecase/google_sign_in_desktop.h"

using namespace quilo;
using namespace std::chrono_literals;

namespace {

constexpr const char* kClientId = test::kGoogleClientId;
constexpr const char* kClientSecret = test::kGoogleClientSecret;
constexpr const char* kTestEmail = test::kGoogleTestEmail;

std::string randomSecret() { return GoogleSignInHelperDesktop::generateRandomToken(); }

// A socket bound (and listening) on an IPv4 address; port 0 takes a free one.
class HeldPort {
 public:
  // Binding without listening would not be enough for accepts(). On failure the descriptor is
  // closed and set to -1, so held() is false and port() stays 0.
  explicit HeldPort(uint16_t port, const char* address = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t size = sizeof a;
    // With port 0 the kernel picks the number at bind, so the real one has to be asked for.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~HeldPort() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port that was free a moment ago.
uint16_t freePort() { return HeldPort(0).port(); }

// Whether a TCP connection to the address and port is accepted (the kernel completes it for a
// listening socket, so no loop needs to run).
bool accepts(const char* address, uint16_t port) {
  // A colon occurs in IPv6 addresses such as ::1 and not in dotted IPv4 ones, so it picks the
  // address family.
  const bool v6 = std::string(address).find(':') != std::string::npos;
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int rc = -1;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, address, &a.sin6_addr);
    rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  close(fd);
  return rc == 0;
}

// One HTTP GET to 127.0.0.1 from another thread (the listener answers on this thread's loop);
// gives the whole answer, head and body.
std::future<std::string> getFromLoopback(uint16_t port, std::string target) {
  // The port and target are captured by value because the thread outlives this call. The caller
  // must keep the future: dropping one from std::async blocks until the thread ends, and the
  // thread is waiting for an answer from the caller's loop.
  return std::async(std::launch::async, [port, target] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return std::string();
    }
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the listener into an error result, where SIGPIPE
    // would end the test process.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // Reads until the peer closes, which the request asks for with Connection: close, so no
    // Content-Length has to be parsed.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return answer;
  });
}

template <typename T>
T waitFor(std::future<T>& future, std::chrono::milliseconds deadline = 10s) {
  // Polls with a zero wait so that the main loop keeps turning. Blocking on the future at once
  // would stop the listener from answering and neither side would get on.
  EXPECT_TRUE(test::runUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, deadline));
  return future.get();
}

std::string queryValue(const std::string& url, const std::string& name) {
  std::smatch m;
  // The value comes back as it stands in the address, percent escapes included. A missing name
  // gives the same empty string as an empty value, so tests that need a value check for that.
  if (std::regex_search(url, m, std::regex("[?&]" + name + "=([^&]*)"))) return m[1];
  return {};
}

uint16_t redirectPort(const std::string& authorizationUrl) {
  std::smatch m;
  if (!std::regex_search(authorizationUrl, m, std::regex("[?&]redirect_uri=http://127\\.0\\.0\\.1:([0-9]+)(&|$)")))
    return 0;
  return static_cast<uint16_t>(std::stoi(m[1]));
}

// Reads the claims from the middle of the three dot-separated parts. The signature is not checked
// here; the sign-in at the backend is what tests whether the token is accepted.
nlohmann::json jwtClaims(const std::string& token) {
  auto first = token.find('.');
  auto second = token.find('.', first + 1);
  std::string part = token.substr(first + 1, second - first - 1);
  // JWTs use the URL form of base64 without padding, while GLib decodes the standard one. The two
  // differing characters are mapped back and = is added up to a multiple of four: a part of 10
  // characters gets two and becomes 12.
  for (char& c : part) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (part.size() % 4) part += '=';
  gsize size = 0;
  guchar* bytes = g_base64_decode(part.c_str(), &size);
  std::string text(reinterpret_cast<char*>(bytes), size);
  g_free(bytes);
  return nlohmann::json::parse(text);
}

// One blocking HTTPS call to the sandbox, redirects not followed.
struct Answer {
  guint status = 0;
  std::string body;
  std::string location;
};
// Uses a session of its own that trusts the given CA file, so none of the client's headers or
// settings take part. A transport error is recorded as a test failure and leaves status 0, which
// no HTTP answer has.
Answer httpsCall(const std::string& method, const std::string& url, const std::string& caFile,
                 const std::string& contentType = {}, const std::string& body = {}) {
  SoupSession* session = soup_session_new();
  GTlsDatabase* db = g_tls_file_database_new(caFile.c_str(), nullptr);
  soup_session_set_tls_database(session, db);
  g_object_unref(db);
  SoupMessage* msg = soup_message_new(method.c_str(), url.c_str());
  // The redirect itself is what the tests look at: following it would lose the Location header and
  // call an address where nothing need be listening.
  soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
  if (!contentType.empty()) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(msg, contentType.c_str(), bytes);
    g_bytes_unref(bytes);
  }
  Answer answer;
  GError* error = nullptr;
  GBytes* bytes = soup_session_send_and_read(session, msg, nullptr, &error);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  } else {
    answer.status = soup_message_get_status(msg);
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // GLib may give a null pointer for an empty body, and a string must not be assigned from null.
    answer.body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(msg), "Location");
    answer.location = location ? location : "";
  }
  g_object_unref(msg);
  g_object_unref(session);
  return answer;
}

// The URL launcher: records each address and does what the test says with it.
class TestLauncher : public plugin_api::UrlLauncher {
 public:
  bool canLaunch(const std::string&) const override { return launchable; }
  void launch(const std::string& url, std::function<void(bool)> done) override {
    urls.push_back(url);
    // When onLaunch is set it takes over the duty of calling done. Otherwise success is reported
    // from inside launch(), before it returns.
    if (onLaunch) {
      onLaunch(url, std::move(done));
    } else {
      done(true);
    }
  }
  // Set to false to act as a desktop without a browser.
  bool launchable = true;
  std::function<void(const std::string&, std::function<void(bool)>)> onLaunch;
  std::vector<std::string> urls;
};

// Every log entry written while the test runs.
class CapturedLog : public LoggerService {
 public:
  void log(const LogEntity& entry) override { messages.push_back(entry.message); }
  std::vector<std::string> messages;
};

class GoogleSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts the capturing service in place before the client and helper exist, so that their first
    // entries are caught as well.
    Logger::instance().resetForTesting(LoggerConfiguration{}, {log});
    client = getDio("quilo_lite/1.0.0 linux/1", ApiClientSettings{sandbox.baseUrl(), "en", sandbox.caFile()}, store,
                    nullptr);
    // The paths are appended without a slash because the sandbox's base address ends in one.
    settings.authorizationEndpoint = sandbox.baseUrl() + "o/oauth2/v2/auth";
    settings.tokenEndpoint = sandbox.baseUrl() + "token";
    settings.clientId = kClientId;
    settings.clientSecret = kClientSecret;
    // A port of the test's own keeps it independent of whatever uses the build's fixed port. It is
    // released again before the helper binds it, so another process could get in between;
    // listenedPort() therefore reads the address really used.
    settings.loopbackPort = freePort();
    settings.timeout = 60s;
    settings.languageCode = "en";
  }
  void TearDown() override {
    browser.reset();
    // Flushed while the capturing service is still attached, then the logger is left with an empty
    // list of services.
    Logger::instance().flush();
    Logger::instance().resetForTesting(LoggerConfiguration{}, {});
  }

  std::shared_ptr<GoogleSignInHelperDesktop> makeHelper() {
    // Tests change the settings before calling this. The launcher is handed over through a
    // function, which is how another test can supply none at all. The lambda holds the fixture's
    // address, so the helper must not outlive the test.
    return std::make_shared<GoogleSignInHelperDesktop>(client, settings, [this] { return launcher; });
  }

  // The port of the first sign-in's redirect address (the preferred one unless it was taken).
  uint16_t listenedPort() const {
    // Without a launch there is no address to read, and the preferred port is the one to check.
    return launcher->urls.empty() ? settings.loopbackPort : redirectPort(launcher->urls[0]);
  }

  // The launcher opens the address in headless Chromium, which answers the consent page.
  void browseWith(std::vector<std::string> options) {
    // The options are copied into the lambda because it runs after this function has returned.
    launcher->onLaunch = [this, options](const std::string& url, std::function<void(bool)> done) {
      browser = test::openConsentPage(url, sandbox.caFile(), options);
      // Reports that the browser was started, not that consent was given. The answer comes later,
      // through the redirect.
      done(true);
    };
  }

  // The browser's report of the page the redirect ended on.
  nlohmann::json browserResult() {
    // An exit also ends the wait, so a browser that dies early fails the test without using up the
    // 30 seconds.
    EXPECT_TRUE(test::runUntil([&] { return browser && (browser->saw("result ") || browser->exited()); }, 30s));
    for (const auto& line : browser->lines()) {
      // The prefix is 7 characters long, and the rest of the line is the JSON report.
      if (line.rfind("result ", 0) == 0) return nlohmann::json::parse(line.substr(7));
    }
    ADD_FAILURE() << "the browser gave no result";
    return nlohmann::json::object();
  }

  // The sandbox's log holds one JSON object per line and is read afresh on each call. It shows
  // what really reached the server, so an empty result proves that no such request was logged
  // there.
  std::vector<nlohmann::json> requestsTo(const std::string& method, const std::string& path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(sandbox.requestLogPath());
    for (std::string line; std::getline(in, line);) {
      auto r = nlohmann::json::parse(line);
      if (r.value("method", "") == method && r.value("path", "") == path) out.push_back(r);
    }
    return out;
  }

  // The backend signs in with the identity token.
  Result<UserResponse> backendSignIn(const std::string& token) {
    auto devices = std::make_shared<DeviceRepositoryImpl>(client, store);
    auto users = std::make_shared<UserRepositoryImpl>(client, std::make_shared<StorageRepositoryImpl>(store), store);
    auto deviceId = test::runTask(devices->getDeviceId());
    // Throws the stored error if no device id was obtained, so value() is not read from a failure.
    deviceId.rethrowIfFailure();
    return test::runTask(users->googleLogin(deviceId.value(), token));
  }

  // Members are initialised in the order they are declared, and the sandbox's arguments use this
  // secret, so it has to stay above the sandbox.
  const std::string issuerSecret = randomSecret();
  test::SandboxBackend sandbox{test::googleSandboxArgs(issuerSecret)};
  std::shared_ptr<test::MemoryStore> store = std::make_shared<test::MemoryStore>();
  std::shared_ptr<HttpClient> client;
  std::shared_ptr<CapturedLog> log = std::make_shared<CapturedLog>();
  std::shared_ptr<TestLauncher> launcher = std::make_shared<TestLauncher>();
  std::unique_ptr<test::ChildProcess> browser;
  GoogleSignInSettings settings;
};

// ---- With the browser ---------------------------------------------------------------------

TEST_F(GoogleSignIn, AllowGivesATokenTheBackendAcceptsAndTheLocalizedPage) {
  settings.languageCode = "de";
  browseWith({"--action", "allow"});
  auto helper = makeHelper();
  auto token = test::runTask(helper->handleGoogleSignInDesktop(), 60s);
  ASSERT_TRUE(token.has_value());

  // The browser got status 200 and the German page on the loopback listener.
  auto page = browserResult();
  EXPECT_EQ(page["status"], 200);
  ASSERT_EQ(launcher->urls.size(), 1u);
  const uint16_t port = redirectPort(launcher->urls[0]);
  // The browser must have ended on the very port named in the authorization address, with the
  // answer in the query.
  EXPECT_EQ(page["url"].get<std::string>().rfind("http://127.0.0.1:" + std::to_string(port) + "/?", 0), 0u) << page;
  EXPECT_EQ(page["lang"], "de");
  EXPECT_EQ(page["title"], "Babysitting auf Knopfdruck!🥳");
  EXPECT_EQ(page["heading"], "Anmeldung erfolgreich! Starte die Überwachung und gönn dir eine wohlverdiente Pause.☕");
  EXPECT_EQ(page["backLink"], "quilo-lite://");

  // Neither the code, the secret nor the token reached the log.
  Logger::instance().flush();
  const std::string code = queryValue(page["url"].get<std::string>(), "code");
  // Needed before the loop: an empty string is found at position 0 of every message, so the checks
  // would fail for the wrong reason.
  ASSERT_FALSE(code.empty());
  for (const auto& message : log->messages) {
    EXPECT_EQ(message.find(code), std::string::npos) << message;
    EXPECT_EQ(message.find(kClientSecret), std::string::npos) << message;
    EXPECT_EQ(message.find(*token), std::string::npos) << message;
  }

  // The token is the sandbox issuer's, for this client and this sign-in.
  auto claims = jwtClaims(*token);
  EXPECT_EQ(claims["iss"], "https://accounts.google.com");
  EXPECT_EQ(claims["aud"], kClientId);
  EXPECT_EQ(claims["email"], kTestEmail);
  // The nonce sent with this sign-in comes back inside the token, which ties the token to this one
  // request.
  EXPECT_EQ(claims["nonce"], queryValue(launcher->urls[0], "nonce"));

  // The backend signs the user in with it.
  auto user = backendSignIn(*token);
  ASSERT_TRUE(user.isSuccess());
  EXPECT_EQ(user.value().email, kTestEmail);
  EXPECT_EQ(user.value().signupChannel, "GOOGLE");

  // The exchange carried none of the backend's headers.
  auto exchanges = requestsTo("POST", "/token");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0]["status"], 200);
  for (const char* header : {"x-api-key", "authorization", "x-request-id", "user-agent", "accept-language",
                             "x-device-uuid", "x-user-uuid"}) {
    EXPECT_FALSE(exchanges[0]["headers"].contains(header)) << header;
  }
  // The listener is gone.
  EXPECT_FALSE(accepts("127.0.0.1", listenedPort()));
}

TEST_F(GoogleSignIn, DeniedConsentGivesNoneAndThePage) {
  browseWith({"--action", "deny"});
  auto helper = makeHelper();
  auto token = test::runTask(helper->handleGoogleSignInDesktop(), 60s);
  EXPECT_FALSE(token.has_value());
  auto page = browserResult();
  // The same page, status 200, whether or not a code came.
  EXPECT_EQ(page["status"], 200);
  EXPECT_EQ(queryValue(page["url"].get<std::string>(), "error"), "access_denied");
  EXPECT_EQ(page["heading"], "Login was successful! Start monitoring and take a much-deserved break.☕");
  // Without a code there is nothing to exchange, so the token endpoint is not called at all.
  EXPECT_TRUE(requestsTo("POST", "/token").empty());
  EXPECT_FALSE(accepts("127.0.0.1", listenedPort()));
}

TEST_F(GoogleSignIn, RedirectWithAnotherStateGivesNoneAndTheFailurePage) {
  // The server issues a genuine code, but the redirect comes back with a changed state. That
  // leaves the state as the one reason to refuse it.
  browseWith({"--action", "allow", "--state-tampered"});
  auto helper = makeHelper();
  auto token = test::runTask(helper->handleGoogleSignInDesktop(), 60s);
  EXPECT_FALSE(token.has_value());
  auto page = browserResult();
  EXPECT_EQ(page["status"], 400);
  EXPECT_FALSE(queryValue(page["url"].get<std::string>(), "code").empty());  // a code came, and was not used
  EXPECT_EQ(page["heading"], "Login has failed. Please check your credentials and try again.");
  EXPECT_TRUE(requestsTo("POST", "/token").empty());
  EXPECT_FALSE(accepts("127.0.0.1", listenedPort()));
}

TEST_F(GoogleSignIn, AbandonedSignInGivesNoneAfterTheTimeOut) {
  settings.timeout = 5s;
  browseWith({"--action", "none"});
  auto helper = makeHelper();
  const auto started = std::chrono::steady_clock::now();
  auto token = test::runTask(helper->handleGoogleSignInDesktop(), 30s);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(token.has_value());
  // The lower bound shows that the flow waited for its own limit and did not fail early. The upper
  // bound stays under the 30 seconds given to runTask.
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 20s);
  // The consent page was shown and left unanswered.
  EXPECT_TRUE(test::runUntil([&] { return browser->saw("waiting") || browser->exited(); }, 20s));
  // The wait above also ends when the browser exits, so the line itself is checked again.
  EXPECT_TRUE(browser->saw("waiting"));
  EXPECT_FALSE(accepts("127.0.0.1", listenedPort()));
  EXPECT_TRUE(requestsTo("POST", "/token").empty());
}

TEST_F(GoogleSignIn, TakenPreferredPortSignsInOnAFreeOne) {
  // The build's port (8000) held here; when something else holds it already, it is taken all
  // the same.
  HeldPort held(static_cast<uint16_t>(build::kGoogleLoopbackPort));
  // There are three cases: held here, held by another process that accepts connections, or
  // neither. In the last the port's state is unknown and the test would prove nothing, so it is
  // skipped.
  if (!held.held() && !accepts("127.0.0.1", static_cast<uint16_t>(build::kGoogleLoopbackPort))) {
    GTEST_SKIP() << "port " << build::kGoogleLoopbackPort << " can be neither bound nor reached";
  }
  settings.loopbackPort = static_cast<uint16_t>(build::kGoogleLoopbackPort);
  browseWith({"--action", "allow"});
  auto helper = makeHelper();
  auto token = test::runTask(helper->handleGoogleSignInDesktop(), 60s);
  ASSERT_TRUE(token.has_value());
  ASSERT_EQ(launcher->urls.size(), 1u);
  const uint16_t port = redirectPort(launcher->urls[0]);
  // A failed parse gives 0, which also differs from the build's port and would let the next check
  // pass.
  EXPECT_NE(port, 0);
  EXPECT_NE(static_cast<int>(port), build::kGoogleLoopbackPort);
  EXPECT_EQ(browserResult()["status"], 200);
  EXPECT_TRUE(backendSignIn(*token).isSuccess());
}

// ---- Without a browser --------------------------------------------------------------------

TEST_F(GoogleSignIn, ListenerTakesOnly127001AndAnswersOneRequest) {
  auto helper = makeHelper();
  auto task = helper->handleGoogleSignInDesktop();
  // The flow runs up to the launch before handing back its task, so the address is there although
  // no loop has run yet.
  ASSERT_EQ(launcher->urls.size(), 1u);
  const std::string url = launcher->urls[0];
  const uint16_t port = redirectPort(url);
  ASSERT_NE(port, 0);

  // This connection closes without sending anything, and the listener still answers the request
  // below, so a bare connection does not use up its one request.
  EXPECT_TRUE(accepts("127.0.0.1", port));
  EXPECT_FALSE(accepts("::1", port));
  EXPECT_FALSE(accepts("127.0.0.2", port));  // loopback too, but not the bound address

  // The consent declined: no code, our state. Status 200 and the page all the same.
  auto answer = getFromLoopback(port, "/?error=access_denied&state=" + queryValue(url, "state"));
  const std::string reply = waitFor(answer);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<h1>Login was successful!"), std::string::npos);
  // The task is moved in because it can be awaited once. It gives none here, although the page
  // speaks of success.
  EXPECT_FALSE(test::runTask(std::move(task)).has_value());
  EXPECT_FALSE(accepts("127.0.0.1", port));  // closed after its one request
}

TEST_F(GoogleSignIn, RequestWithoutStateGetsTheFailurePageAndGivesNone) {
  auto helper = makeHelper();
  auto task = helper->handleGoogleSignInDesktop();
  const uint16_t port = redirectPort(launcher->urls.at(0));
  // A code alone proves nothing about who sent it. Without the state from this sign-in it is
  // turned down before any exchange.
  auto answer = getFromLoopback(port, "/?code=stolen-code");
  const std::string reply = waitFor(answer);
  EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
  EXPECT_NE(reply.find("<h1>Login has failed."), std::string::npos);
  EXPECT_FALSE(test::runTask(std::move(task)).has_value());
  EXPECT_TRUE(requestsTo("POST", "/token").empty());
}

TEST_F(GoogleSignIn, NoBrowserGivesNoneAndClosesTheListener) {
  launcher->launchable = false;
  auto helper = makeHelper();
  // The answer from canLaunch is enough to end the flow, so launch() is never called and no
  // address is recorded.
  EXPECT_FALSE(test::runTask(helper->handleGoogleSignInDesktop()).has_value());
  EXPECT_TRUE(launcher->urls.empty());
  EXPECT_FALSE(accepts("127.0.0.1", listenedPort()));
}

TEST_F(GoogleSignIn, NoLauncherChannelGivesNone) {
  // The function is there but gives a null pointer, which must end in no token and not in a crash.
  auto helper = std::make_shared<GoogleSignInHelperDesktop>(client, settings,
                                                            [] { return std::shared_ptr<plugin_api::UrlLauncher>(); });
  EXPECT_FALSE(test::runTask(helper->handleGoogleSignInDesktop()).has_value());
}

TEST_F(GoogleSignIn, BrowserThatCannotOpenGivesNoneAtOnce) {
  launcher->onLaunch = [](const std::string&, std::function<void(bool)> done) { done(false); };
  auto helper = makeHelper();
  // The 5 second limit is far below the flow's 60 second time-out, so passing means that the false
  // result ended the flow and not the clock.
  EXPECT_FALSE(test::runTask(helper->handleGoogleSignInDesktop(), 5s).has_value());
  EXPECT_FALSE(accepts("127.0.0.1", listenedPort()));
}

TEST_F(GoogleSignIn, ANewSignInEndsOneStillWaiting) {
  auto helper = makeHelper();
  auto first = helper->handleGoogleSignInDesktop();
  // Both start before the loop runs, and starting the second is what ends the first. One helper
  // thus has at most one sign-in waiting.
  auto second = helper->handleGoogleSignInDesktop();
  EXPECT_FALSE(test::runTask(std::move(first)).has_value());
  ASSERT_EQ(launcher->urls.size(), 2u);
  // Each sign-in has its own state, so a late redirect meant for the first cannot complete the
  // second.
  EXPECT_NE(queryValue(launcher->urls[0], "state"), queryValue(launcher->urls[1], "state"));
  // The second listens (on the preferred port, freed by the first) until signing out ends it.
  EXPECT_TRUE(accepts("127.0.0.1", redirectPort(launcher->urls[1])));
  test::runTask(helper->signOut());
  EXPECT_FALSE(test::runTask(std::move(second)).has_value());
}

TEST_F(GoogleSignIn, RefusedCodeGivesNone) {
  auto helper = makeHelper();
  auto task = helper->handleGoogleSignInDesktop();
  const std::string url = launcher->urls.at(0);
  auto answer = getFromLoopback(redirectPort(url), "/?code=not-issued&state=" + queryValue(url, "state"));
  // The reply's content does not matter here, but waiting for it lets the listener handle the
  // request.
  waitFor(answer);
  EXPECT_FALSE(test::runTask(std::move(task)).has_value());
  auto exchanges = requestsTo("POST", "/token");
  ASSERT_EQ(exchanges.size(), 1u);
  // The code passed the state check and was really sent; the server refused it. Such a refusal
  // gives no token, whereas the unreachable server in the next test gives an exception.
  EXPECT_EQ(exchanges[0]["status"], 400);
}

TEST_F(GoogleSignIn, UnreachableTokenEndpointIsAFailureOfTheFlow) {
  // The port was released a moment ago, so nothing is expected to listen there and the connection
  // is refused.
  settings.tokenEndpoint = "https://127.0.0.1:" + std::to_string(freePort()) + "/token";
  auto helper = makeHelper();
  auto task = helper->handleGoogleSignInDesktop();
  const std::string url = launcher->urls.at(0);
  auto answer = getFromLoopback(redirectPort(url), "/?code=some-code&state=" + queryValue(url, "state"));
  waitFor(answer);
  // A network failure is passed on to the caller and not turned into none, so it can be told apart
  // from a user who declined.
  EXPECT_THROW(test::runTask(std::move(task)), NoInternetException);
}

// ---- The fake authorization server's own checks -----------------------------------------------

TEST_F(GoogleSignIn, FakeServerChecksClientRedirectVerifierAndSpendsTheCode) {
  // Nothing has to listen on this port, since httpsCall leaves redirects alone and the code is
  // read from the Location header.
  const std::string redirect = "http://127.0.0.1:9";
  const std::string verifier = GoogleSignInHelperDesktop::generateCodeVerifier();
  // The challenge goes out with the consent and the verifier with the exchange. The server can
  // then tell that both came from the same client.
  const std::string challenge = GoogleSignInHelperDesktop::generateCodeChallenge(verifier);
  // Consent given on the sandbox's page as a browser would: the code from the redirect.
  auto consent = [&](const std::string& to) {
    auto page = httpsCall("GET", GoogleSignInHelperDesktop::authorizationUrl(settings, to, challenge, "n", "s"),
                          sandbox.caFile());
    EXPECT_EQ(page.status, 200u);
    std::smatch m;
    // The page carries a request value that the consent form must send back, so the POST belongs
    // to the authorization request just made.
    EXPECT_TRUE(std::regex_search(page.body, m, std::regex("name=\"request\" value=\"([^\"]+)\"")));
    auto allowed = httpsCall("POST", sandbox.baseUrl() + "o/oauth2/v2/auth/consent", sandbox.caFile(),
                             "application/x-www-form-urlencoded",
                             "request=" + std::string(m[1]) + "&email=a%40example.com&decision=allow");
    EXPECT_EQ(allowed.status, 303u);
    EXPECT_EQ(allowed.location.rfind(to + "?code=", 0), 0u) << allowed.location;
    // The state is returned unchanged next to the code, which is what the helper's own check
    // relies on.
    EXPECT_EQ(queryValue(allowed.location, "state"), "s");
    return queryValue(allowed.location, "code");
  };
  auto exchange = [&](const std::string& code, const std::string& secret, const std::string& to,
                      const std::string& withVerifier) {
    nlohmann::json body = {{"client_id", kClientId}, {"client_secret", secret},
                           {"code", code},           {"grant_type", "authorization_code"},
                           {"redirect_uri", to},     {"code_verifier", withVerifier}};
    auto answer = httpsCall("POST", settings.tokenEndpoint, sandbox.caFile(), "application/json", body.dump());
    // With exceptions switched off, an answer that is not JSON becomes a discarded value, and the
    // status can still be compared.
    return std::make_pair(answer.status, nlohmann::json::parse(answer.body, nullptr, false));
  };

  std::string code = consent(redirect);
  auto wrongVerifier = exchange(code, kClientSecret, redirect, GoogleSignInHelperDesktop::generateCodeVerifier());
  EXPECT_EQ(wrongVerifier.first, 400u);
  EXPECT_EQ(wrongVerifier.second["error"], "invalid_grant");
  // Everything is right this time, yet the code is refused: the attempt with the wrong verifier
  // used it up.
  EXPECT_EQ(exchange(code, kClientSecret, redirect, verifier).first, 400u);  // spent

  code = consent(redirect);
  auto wrongSecret = exchange(code, "not-the-secret", redirect, verifier);
  EXPECT_EQ(wrongSecret.first, 401u);
  EXPECT_EQ(wrongSecret.second["error"], "invalid_client");
  // Secret and verifier are right again, so the redirect address, port 10 where consent named 9,
  // is what the error points at.
  EXPECT_EQ(exchange(code, kClientSecret, "http://127.0.0.1:10", verifier).second["error"], "redirect_uri_mismatch");

  // A fresh code, so that the earlier failed attempts cannot affect the good exchange.
  code = consent(redirect);
  auto good = exchange(code, kClientSecret, redirect, verifier);
  EXPECT_EQ(good.first, 200u);
  // The address comes from the consent form, where %40 stands for @, and not from the fixture's
  // test account.
  EXPECT_EQ(jwtClaims(good.second["id_token"].get<std::string>())["email"], "a@example.com");

  // No redirect to anything but a loopback address, and none for an unknown client.
  auto notLoopback = httpsCall(
      "GET", GoogleSignInHelperDesktop::authorizationUrl(settings, "https://example.com/cb", challenge, "n", "s"),
      sandbox.caFile());
  EXPECT_EQ(notLoopback.status, 400u);
  // The refusal stays on the server's own page: sending even an error to an unapproved address
  // would already be a redirect.
  EXPECT_TRUE(notLoopback.location.empty());
  GoogleSignInSettings stranger = settings;
  stranger.clientId = "someone-else";
  EXPECT_EQ(httpsCall("GET", GoogleSignInHelperDesktop::authorizationUrl(stranger, redirect, challenge, "n", "s"),
                      sandbox.caFile())
                .status,
            401u);
}

}  // namespace
