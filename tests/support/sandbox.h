// Starts the sandbox backend over HTTPS with a CA made for the test, and stops it at the end.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quilo::test {

// Where the sandbox listens: by default a free port with a CA of its own; a program built for a
// fixed address needs that port and the certificates of the CA it was built to trust.
struct SandboxListener {
  int port = 0;
  std::string certificateDir;
};

class SandboxBackend {
 public:
  explicit SandboxBackend(std::vector<std::string> extraArgs = {}, SandboxListener listener = {}) {
    char tmpl[] = "/tmp/quilo-sandbox-XXXXXX";
    dir_ = mkdtemp(tmpl);
    certs_ = listener.certificateDir.empty() ? dir_ : std::filesystem::path(listener.certificateDir);
    run({"bash", QUILO_SOURCE_DIR "/tools/sandbox_backend/gen-certs.sh", certs_.string()});
    std::vector<std::string> argv = {QUILO_SANDBOX_BIN, "--cert", (certs_ / "server.pem").string(),
                                     "--key", (certs_ / "server.key").string(), "--state",
                                     (dir_ / "state.json").string(), "--port", std::to_string(listener.port),
                                     "--request-log",
                                     (dir_ / "requests.jsonl").string()};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid_, nullptr,
                                  &out, nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start the sandbox: " + message);
    }
    // Blocks until the server says where it listens (it prints one line, then serves).
    FILE* stream = fdopen(out, "r");
    char line[128] = {};
    if (!fgets(line, sizeof line, stream) || sscanf(line, "listening on %d", &port_) != 1) {
      throw std::runtime_error("the sandbox did not start");
    }
    stdout_ = stream;
  }
  ~SandboxBackend() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
    }
    if (stdout_) {
      // waitpid may not see the process (GLib reaps it itself): its standard output closing
      // says it has saved its state and gone, before its folder is removed below.
      while (fgetc(stdout_) != EOF) {
      }
      fclose(stdout_);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  int port() const { return port_; }
  std::string baseUrl() const { return "https://localhost:" + std::to_string(port_) + "/"; }
  std::string caFile() const { return (certs_ / "ca.pem").string(); }
  // The sandbox's whole state; complete whenever it is read.
  std::string statePath() const { return (dir_ / "state.json").string(); }
  // One JSON object per request the sandbox answered (method, path, headers).
  std::string requestLogPath() const { return (dir_ / "requests.jsonl").string(); }

 private:
  static void run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gint status = 0;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      nullptr) ||
        !g_spawn_check_wait_status(status, nullptr)) {
      throw std::runtime_error("command failed: " + argv[0]);
    }
  }

  std::filesystem::path dir_;
  std::filesystem::path certs_;
  GPid pid_ = 0;
  int port_ = 0;
  FILE* stdout_ = nullptr;
};

}  // namespace quilo::test
