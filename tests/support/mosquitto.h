// A real mosquitto broker with a TLS listener for the tests: a CA and server certificate made by
// the sandbox's certificate script, a password file, a free port on 127.0.0.1. It can be killed
// and started again on the same port, paused and resumed, and is stopped at the end.
#pragma once

#include "support/child_process.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace quilo::test {

class MosquittoBroker {
 public:
  static constexpr const char* kUser = "quilo-test";
  static constexpr const char* kPassword = "quilo-test-password";

  // `certificateDir` lets a broker present a certificate from another CA (a second directory made
  // by the same script); empty makes its own.
  explicit MosquittoBroker(std::string certificateDir = {}) {
    dir_ = makeTempDir("quilo-mosquitto");
    certs_ = certificateDir.empty() ? dir_ / "certs" : std::filesystem::path(certificateDir);
    if (certificateDir.empty()) makeCertificates(certs_.string());
    run({"mosquitto_passwd", "-c", "-b", (dir_ / "passwd").string(), kUser, kPassword});
    // A port found free may be taken by another test before mosquitto binds it: then mosquitto
    // exits, and the broker starts again on a new pair of ports.
    for (int attempt = 1;; ++attempt) {
      port_ = freePort();
      wssPort_ = freePort();
      writeConfiguration();
      try {
        start();
        watch_ = HelperWatch::add([this] { return death(); });
        return;
      } catch (const std::exception&) {
        if (attempt < kStartAttempts && pid_ == 0) continue;
        std::fprintf(stderr, "mosquitto log:\n%s\n", log().c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        throw;
      }
    }
  }
  ~MosquittoBroker() {
    HelperWatch::remove(watch_);
    if (currentTestFailed()) std::fprintf(stderr, "mosquitto log (port %d):\n%s\n", port_, log().c_str());
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // Makes DIR/ca.pem, DIR/server.pem and DIR/server.key for localhost and 127.0.0.1.
  static void makeCertificates(const std::string& dir) {
    run({"bash", QUILO_SOURCE_DIR "/tools/sandbox_backend/gen-certs.sh", dir});
  }

  int port() const { return port_; }
  // What mosquitto wrote about itself (listeners opened, clients, errors).
  std::string log() const {
    std::ifstream in(dir_ / "mosquitto.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int wssPort() const { return wssPort_; }
  std::string caFile() const { return (certs_ / "ca.pem").string(); }
  // How a helper process (the sandbox backend, a simulated child unit) signs in to this broker.
  std::vector<std::string> clientOptions() const {
    return {"--broker-host", "127.0.0.1", "--broker-port",     std::to_string(port()),
            "--broker-user", kUser,       "--broker-password", kPassword};
  }
  // ... and trusts its certificate, as a simulated child unit must.
  std::vector<std::string> childOptions() const { return commandLine({clientOptions(), {"--ca-file", caFile()}}); }
  bool running() const { return pid_ > 0; }

  void start() {
    if (pid_ > 0) return;
    std::ofstream(dir_ / "mosquitto.log", std::ios::trunc).close();  // "running" below is this run's
    std::vector<std::string> argv = {"mosquitto", "-c", (dir_ / "mosquitto.conf").string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &error)) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start mosquitto: " + message);
    }
    // Waits, with a deadline, until mosquitto says both listeners are open and both accept: a
    // connection alone may reach another test's server that took the port.
    bool exited = false;
    starting_ = true;
    const bool listening = runUntil([&] {
      int status = 0;
      exited = waitpid(pid_, &status, WNOHANG) == pid_;
      return exited || (log().find(" running") != std::string::npos && accepts(port_) && accepts(wssPort_));
    });
    starting_ = false;
    if (exited) {
      pid_ = 0;
      throw std::runtime_error("mosquitto exited at start");
    }
    if (!listening) {
      kill();
      throw std::runtime_error("mosquitto did not start listening");
    }
  }

  // Ends the broker abruptly (clients see their link drop) or politely.
  void kill(int signal = SIGKILL) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }
  void stop() { kill(SIGTERM); }
  // A paused broker keeps its sockets open but answers nothing: a half-open link.
  void pause() { ::kill(pid_, SIGSTOP); }
  void resume() { ::kill(pid_, SIGCONT); }

 private:
  static constexpr int kStartAttempts = 5;

  void writeConfiguration() {
    std::ofstream conf(dir_ / "mosquitto.conf");
    // Run as root, mosquitto would drop to its own user, which cannot read our files.
    if (geteuid() == 0) conf << "user root\n";
    conf << "per_listener_settings false\n"
         << "allow_anonymous false\n"
         << "password_file " << (dir_ / "passwd").string() << "\n"
         << "persistence false\n"
         << "log_dest file " << (dir_ / "mosquitto.log").string() << "\n"
         << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
         << "max_packet_size 4194304\n"
         << "listener " << port_ << " 127.0.0.1\n"
         << "certfile " << (certs_ / "server.pem").string() << "\n"
         << "keyfile " << (certs_ / "server.key").string()
         << "\n"
         // MQTT over TLS WebSocket for the browser child unit; the CA goes along in the chain.
         << "listener " << wssPort_ << " 127.0.0.1\n"
         << "protocol websockets\n"
         << "certfile " << (certs_ / "server.pem").string() << "\n"
         << "keyfile " << (certs_ / "server.key").string() << "\n"
         << "cafile " << (certs_ / "ca.pem").string() << "\n";
  }

  static void run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gint status = 0;
    if (!g_spawn_sync(
            nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
        !g_spawn_check_wait_status(status, nullptr)) {
      throw std::runtime_error("command failed: " + argv[0]);
    }
  }

  static int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      close(fd);
      throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(addr.sin_port);
  }

  // A broker that went away without being asked to: described with its log, once.
  std::string death() {
    int status = 0;
    if (starting_ || pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return {};
    g_spawn_close_pid(pid_);
    pid_ = 0;
    return "the test broker on port " + std::to_string(port_) + " died (status " + std::to_string(status) +
           "); its log:\n" + log();
  }

  static bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  std::filesystem::path dir_;
  std::filesystem::path certs_;
  int port_ = 0;
  int wssPort_ = 0;
  GPid pid_ = 0;
  bool starting_ = false;
  int watch_ = 0;
};

}  // namespace quilo::test
