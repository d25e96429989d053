/*
 * Turns a fatal signal into a text file and uploads such files at a later start. init runs
 * installHandlers first, which fills the static buffers, then parses the address and spawns
 * sendPending in the background. onFatalSignal works from those buffers and its own stack, and the
 * two halves meet only in the directory: the handler's .txt name is what sendPending looks for.
 */
#include "service/crash_reporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "base/gobject_ptr.h"
#include "quilo/build_config.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {

// Everything the signal handler needs is prepared up front: it may not allocate.
char gDirectory[1024];
char gVersion[64];
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The handler runs on a stack of its own: after a stack overflow the thread's stack has no room
// left for it. The alternate stack belongs to the thread that installs the handlers (the main
// thread, where the program's own recursion happens).
constexpr std::size_t kHandlerStackSize = 256 * 1024;
alignas(16) char gHandlerStack[kHandlerStackSize];

void useHandlerStack() {
  stack_t stack{};
  stack.ss_sp = gHandlerStack;
  stack.ss_size = sizeof gHandlerStack;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    Logger::warning(LogType::error, "No alternate signal stack; a stack overflow will leave no crash report");
  }
}

void writeText(int fd, const char* text) {
  ssize_t unused = write(fd, text, std::strlen(text));
  (void)unused;
}

// Stands in for snprintf, which is not async-signal-safe. Digits come out lowest first and are
// then reversed: 305 fills tmp with 5, 0, 3 and yields "305". The do-while gives "0" for zero, and
// out needs at most 24 bytes with the terminator.
void formatNumber(char* out, unsigned long value) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && n < 23);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = '\0';
}

void onFatalSignal(int sig) {
  char path[1200];
  char number[24];
  path[0] = '\0';
  // The 64 bytes held back cover the rest of the name: 7 for "/crash-", at most 20 digits, a dash,
  // 20 more digits, ".txt" and the terminator make 53.
  std::strncat(path, gDirectory, sizeof path - 64);
  std::strcat(path, "/crash-");
  formatNumber(number, static_cast<unsigned long>(time(nullptr)));
  std::strcat(path, number);
  std::strcat(path, "-");
  formatNumber(number, static_cast<unsigned long>(getpid()));
  std::strcat(path, number);
  std::strcat(path, ".txt");
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    writeText(fd, "signal: ");
    formatNumber(number, static_cast<unsigned long>(sig));
    writeText(fd, number);
    writeText(fd, " (");
    writeText(fd, sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
    writeText(fd, ")\nversion: ");
    writeText(fd, gVersion);
    writeText(fd, "\nplatform: linux\nbacktrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    // Writes straight to the descriptor; backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
  }
  // The signal is blocked while its handler runs, so the raised one waits until the return and
  // then ends the process by the default action, with the exit status a crash normally has.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

std::optional<CrashReportAddress> CrashReportAddress::parse(const std::string& dsn) {
  // Reports carry backtraces and the key: never over plain HTTP.
  static const std::regex kPattern(R"(^https://([0-9a-fA-F]{32})@([A-Za-z0-9.\-]+(:[0-9]{1,5})?)/([0-9]{1,16})$)");
  std::smatch m;
  if (!std::regex_match(dsn, m, kPattern)) return std::nullopt;
  // Group 3, the port, sits inside group 2, so the project number is group 4. Host h:8443 with
  // number 7 yields the path /api/7/crash-report/ on h:8443.
  return CrashReportAddress{"https://" + m[2].str() + "/api/" + m[4].str() + "/crash-report/", m[1].str()};
}

std::string CrashReporter::reportsDirectory() {
  return (std::filesystem::path(g_get_user_data_dir()) / "quilo_lite" / "crash_reports").string();
}

void CrashReporter::installHandlers(const std::string& directory, const std::string& version) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  // Copying one byte less than the size leaves the last byte of the zero-initialised static
  // untouched, so a long value is cut yet still terminated.
  std::strncpy(gDirectory, directory.c_str(), sizeof gDirectory - 1);
  std::strncpy(gVersion, version.c_str(), sizeof gVersion - 1);
  void* warmUp[1];
  backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler
  useHandlerStack();
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  // SA_ONSTACK is what makes the handler use the alternate stack; SA_RESETHAND restores the
  // default action on entry.
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

void CrashReporter::init(const std::string& dsn) {
  const auto directory = reportsDirectory();
  // Comes before the address is looked at, so reports are also written when none is set or it is
  // refused.
  installHandlers(directory, std::string(build::kAppVersion) + "+" + build::kBuildNumber);
  if (dsn.empty()) return;
  auto address = CrashReportAddress::parse(dsn);
  if (!address) {
    Logger::warning(LogType::error, "Crash reporting address is not valid; reports stay local");
    return;
  }
  // Directory and address go in as parameters, which the coroutine frame keeps; captures would
  // live in the temporary lambda, gone while an upload is still suspended.
  spawn([](std::string dir, CrashReportAddress addr) -> Task<void> {
    int sent = co_await sendPending(dir, addr, build::kExtraCaFile);
    if (sent > 0) Logger::debug(LogType::flow, "Sent " + std::to_string(sent) + " crash reports");
  }(directory, *address));
}

Task<int> CrashReporter::sendPending(std::string directory, CrashReportAddress address, std::string caFile) {
  std::vector<std::filesystem::path> reports;
  std::error_code ec;
  // With ec given, a directory that cannot be opened yields an empty range and so 0 reports.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".txt") reports.push_back(entry.path());
  }
  if (reports.empty()) co_return 0;

  GObjectPtr<SoupSession> session(soup_session_new());
  soup_session_set_timeout(session.get(), 30);
  if (!caFile.empty()) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GTlsDatabase) db = g_tls_file_database_new(caFile.c_str(), &error);
    if (db) soup_session_set_tls_database(session.get(), db);
  }
  int sent = 0;
  for (const auto& path : reports) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    GObjectPtr<SoupMessage> msg(soup_message_new("POST", address.endpoint.c_str()));
    if (!msg) co_return sent;
    soup_message_headers_replace(soup_message_get_request_headers(msg.get()), "X-Report-Key",
                                 address.publicKey.c_str());
    g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(msg.get(), "text/plain; charset=utf-8", bytes);
    auto result = co_await gioAsync([&](GAsyncReadyCallback cb, gpointer data) {
      soup_session_send_and_read_async(session.get(), msg.get(), G_PRIORITY_DEFAULT, nullptr, cb, data);
    });
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) reply = soup_session_send_and_read_finish(session.get(), result.get(), &error);
    auto status = soup_message_get_status(msg.get());
    // The first failure ends the run: with three reports and a 503 on the second, one is deleted,
    // two stay and the result is 1.
    if (error || status < 200 || status >= 300) {
      Logger::warning(LogType::error, "Crash report upload failed; kept for the next start");
      co_return sent;  // keep this and the rest for the next start
    }
    std::filesystem::remove(path, ec);
    ++sent;
  }
  co_return sent;
}

}  // namespace quilo
