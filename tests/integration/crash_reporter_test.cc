/*
 * Checks both halves of crash reporting: writing a report while a process dies, and uploading the
 * reports found in a directory later. The crash tests fork, let the child die of a real signal,
 * then read from the parent what the child left in the shared directory. The upload tests put
 * report files in place by hand and send them to a local HTTPS collector, whose answer decides
 * whether the files are deleted or kept. The last test covers the parsing of the address that
 * uploads are sent to.
 */
#include "service/crash_reporter.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/main_loop.h"
#include "support/temp_dir.h"

using namespace quilo;
namespace fs = std::filesystem;

namespace {

fs::path makeTempDir() { return quilo::test::makeTempDir("quilo-crash").string(); }

// The order of directory entries is unspecified, so callers check the count or use the single
// entry.
std::vector<fs::path> reportsIn(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

// A local collector over HTTPS, with a CA made for the test, that accepts reports (or refuses
// them with 503).
struct Collector {
  fs::path certs = makeTempDir();
  SoupServer* server = nullptr;
  guint status = 200;
  std::vector<std::string> bodies;
  std::vector<std::string> keys;
  int port = 0;

  Collector() {
    // The script has to finish first: the server's certificate and key, and the CA file given to
    // the client, are all read from the directory it fills.
    const std::string script = QUILO_SOURCE_DIR "/tools/sandbox_backend/gen-certs.sh";
    EXPECT_EQ(std::system(("bash " + script + " " + certs.string()).c_str()), 0);
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_files((certs / "server.pem").c_str(), (certs / "server.key").c_str(), &error);
    EXPECT_TRUE(certificate) << (error ? error->message : "");
    g_clear_error(&error);
    server = soup_server_new("tls-certificate", certificate, nullptr);
    // The server holds its own reference to the certificate, so the local one is given up here.
    if (certificate) g_object_unref(certificate);
    soup_server_add_handler(
        server, "/api/1234567890123456/crash-report/",
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
          auto* me = static_cast<Collector*>(self);
          auto* body = soup_server_message_get_request_body(msg);
          // Built from pointer and length, since a request body is not promised to end in a zero
          // byte.
          me->bodies.emplace_back(body->data, body->length);
          const char* key = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "X-Report-Key");
          me->keys.emplace_back(key ? key : "");
          soup_server_message_set_status(msg, me->status, nullptr);
        },
        this, nullptr);
    EXPECT_TRUE(soup_server_listen_local(
        server, 0, static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS),
        &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    GSList* uris = soup_server_get_uris(server);
    // Listening on port 0 lets the system pick a free port. The number is read back here, and
    // dsn() builds the address from it.
    port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~Collector() {
    g_object_unref(server);
    fs::remove_all(certs);
  }
  std::string dsn() const {
    return "https://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(port) + "/1234567890123456";
  }
  std::string caFile() const { return (certs / "ca.pem").string(); }
};

// Volatile, so the compiler cannot assume it stays 0 and treat the recursion as endless.
volatile int gStopRecursion = 0;

// Recurses until the stack runs out.
[[gnu::noinline]] int overflowStack(int depth) {
  // Each call uses at least 4 KiB, so an 8 MiB stack is gone after about 2000 calls. The volatile
  // writes keep the array, and the addition after the recursive call keeps it from becoming a
  // loop.
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (gStopRecursion) return frame[0];
  return overflowStack(depth + 1) + frame[0];
}

}  // namespace

TEST(CrashReporter, FatalSignalWritesAReport) {
  auto dir = makeTempDir();
  pid_t child = fork();
  if (child == 0) {
    // Installed in the child alone, so the test process keeps its own signal handling.
    CrashReporter::installHandlers(dir.string(), "9.8.7+65");
    raise(SIGSEGV);
    // Reached if the signal did not end the child. The normal exit then fails WIFSIGNALED in the
    // parent, and _exit skips the test framework's cleanup in the copy.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The handler must not swallow the signal: after the report is written the process still dies of
  // it.
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  auto reports = reportsIn(dir);
  ASSERT_EQ(reports.size(), 1u);
  std::ifstream in(reports[0]);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("signal: 11 (SEGV)"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("version: 9.8.7+65"), std::string::npos);
  EXPECT_NE(text.str().find("backtrace:"), std::string::npos);
  fs::remove_all(dir);
}

TEST(CrashReporter, StackOverflowStillLeavesAReport) {
  auto dir = makeTempDir();
  pid_t child = fork();
  if (child == 0) {
    CrashReporter::installHandlers(dir.string(), "9.8.7+65");
    overflowStack(0);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  auto reports = reportsIn(dir);
  // A handler cannot run on the exhausted stack, so a report here means that it was given another
  // one.
  ASSERT_EQ(reports.size(), 1u) << "the handler found no stack to run on";
  std::ifstream in(reports[0]);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("signal: 11 (SEGV)"), std::string::npos) << text.str();
  fs::remove_all(dir);
}

TEST(CrashReporter, PendingReportsAreSentThenDeleted) {
  auto dir = makeTempDir();
  std::ofstream(dir / "crash-1-1.txt") << "signal: 6 (ABRT)\n";
  std::ofstream(dir / "crash-2-2.txt") << "signal: 11 (SEGV)\n";
  Collector collector;
  auto address = CrashReportAddress::parse(collector.dsn());
  ASSERT_TRUE(address);
  // The result counts accepted reports: 2 here, 0 in the refused case below.
  EXPECT_EQ(test::runTask(CrashReporter::sendPending(dir.string(), *address, collector.caFile())), 2);
  EXPECT_EQ(collector.bodies.size(), 2u);
  // The key is the part of the address before the @, and it arrives in a header.
  EXPECT_EQ(collector.keys[0], "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(reportsIn(dir).empty());
  fs::remove_all(dir);
}

TEST(CrashReporter, RefusedUploadKeepsReports) {
  auto dir = makeTempDir();
  std::ofstream(dir / "crash-1-1.txt") << "signal: 6 (ABRT)\n";
  Collector collector;
  collector.status = 503;
  EXPECT_EQ(test::runTask(CrashReporter::sendPending(dir.string(), *CrashReportAddress::parse(collector.dsn()),
                                                     collector.caFile())),
            0);
  // A 503 leaves the file where it was, so a later call can try again.
  EXPECT_EQ(reportsIn(dir).size(), 1u);
  fs::remove_all(dir);
}

TEST(CrashReporter, AddressParsing) {
  EXPECT_FALSE(CrashReportAddress::parse(""));
  EXPECT_FALSE(CrashReportAddress::parse("https://short@host/1"));
  EXPECT_FALSE(CrashReportAddress::parse("ftp://0123456789abcdef0123456789abcdef@host/1"));
  EXPECT_FALSE(CrashReportAddress::parse("http://0123456789abcdef0123456789abcdef@reports.example.com/1"))
      << "reports carry the key and backtraces: never in clear";
  auto a = CrashReportAddress::parse("https://0123456789abcdef0123456789abcdef@reports.example.com/4507000000000001");
  ASSERT_TRUE(a);
  // The key is gone from the endpoint, and the last path part of the address moves between api/
  // and /crash-report/.
  EXPECT_EQ(a->endpoint, "https://reports.example.com/api/4507000000000001/crash-report/");
}
