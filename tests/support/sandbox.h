// Starts the sandbox backend over HTTPS with a CA made for the test, and stops it at the end.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_hooks.h"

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
    dir_ = quilo::test::makeTempDir("quilo-sandbox").string();
    certs_ = listener.certificateDir.empty() ? dir_ : std::filesystem::path(listener.certificateDir);
    run({"bash", QUILO_SOURCE_DIR "/tools/sandbox_backend/gen-certs.sh", certs_.string()});
    std::vector<std::string> argv = {QUILO_SANDBOX_BIN,
                                     "--cert",
                                     (certs_ / "server.pem").string(),
                                     "--key",
                                     (certs_ / "server.key").string(),
                                     "--state",
                                     (dir_ / "state.json").string(),
                                     "--port",
                                     std::to_string(listener.port),
                                     "--request-log",
                                     (dir_ / "requests.jsonl").string()};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gint out = -1;
    GError* error = nullptr;
    // Our own child (not left to GLib to reap), so that it can be waited for: its folder goes only
    // once it has saved its state and gone.
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_,
                                  nullptr, &out, nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      removeDir();
      throw std::runtime_error("cannot start the sandbox: " + message);
    }
    // Blocks until the server says where it listens (it prints one line, then serves).
    stdout_ = fdopen(out, "r");
    char line[128] = {};
    if (!fgets(line, sizeof line, stdout_) || sscanf(line, "listening on %d", &port_) != 1) {
      stop();
      removeDir();
      throw std::runtime_error("the sandbox did not start");
    }
    watch_ = HelperWatch::add([this] { return death(); });
  }
  ~SandboxBackend() {
    HelperWatch::remove(watch_);
    stop();
    removeDir();
  }
  SandboxBackend(const SandboxBackend&) = delete;
  SandboxBackend& operator=(const SandboxBackend&) = delete;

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

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
      pid_ = 0;
    }
    if (stdout_) {
      fclose(stdout_);
      stdout_ = nullptr;
    }
  }
  void removeDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A sandbox that went away while the test still needed it (its errors are on the test's
  // standard error, which it shares).
  std::string death() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return {};
    g_spawn_close_pid(pid_);
    pid_ = 0;
    return "the sandbox backend on port " + std::to_string(port_) + " died (status " + std::to_string(status) + ")";
  }

  std::filesystem::path dir_;
  std::filesystem::path certs_;
  GPid pid_ = 0;
  int port_ = 0;
  FILE* stdout_ = nullptr;
  int watch_ = 0;
};

}  // namespace quilo::test
