// A real coturn STUN/TURN server for the media link tests, on loopback only: it listens and
// relays on 127.0.0.1, takes a free port (another one when the bind fails or another server
// answers there), signs clients in with a user, password and realm made for this run, keeps its
// log in its own temporary directory, and is stopped and waited for at the end.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/stun_probe.h"
#include "support/temp_dir.h"

namespace quilo::test {

class TurnServer {
 public:
  TurnServer() {
    dir_ = quilo::test::makeTempDir("quilo-turn").string();
    user_ = "quilo-" + randomHex(4);
    password_ = randomHex(12);
    realm_ = "relay-" + randomHex(4) + ".quilo.test";
    std::string failures;
    try {
      for (int attempt = 0; attempt < 5 && !pid_; ++attempt) {
        const auto outcome = start(freePort());
        if (outcome == Outcome::started) break;
        failures += "attempt " + std::to_string(attempt + 1) + " on port " + std::to_string(port_) + ": " +
                    (outcome == Outcome::portTaken ? "port taken" : "no answer") + "\n";
        stop();
      }
    } catch (const std::exception& e) {
      failures += e.what();
    }
    if (!pid_) {
      const std::string text = failures + "\n" + log();
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      throw std::runtime_error("coturn did not start:\n" + text);
    }
  }
  ~TurnServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TurnServer(const TurnServer&) = delete;
  TurnServer& operator=(const TurnServer&) = delete;

  int port() const { return port_; }
  std::string turnUrl() const { return "turn:127.0.0.1:" + std::to_string(port_); }
  std::string stunUrl() const { return "stun:127.0.0.1:" + std::to_string(port_); }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& realm() const { return realm_; }
  // The server's log and what it wrote to its standard streams.
  std::string log() const { return readFile(dir_ / "turnserver.log") + readFile(dir_ / "turnserver.out"); }

 private:
  enum class Outcome { started, portTaken, silent };

  Outcome start(int port) {
    port_ = port;
    std::vector<std::string> argv = {"turnserver",
                                     "-n",  // every setting from here, none from the system's configuration
                                     "--listening-ip=127.0.0.1",
                                     "--relay-ip=127.0.0.1",
                                     "--listening-port=" + std::to_string(port),
                                     "--no-tls",
                                     "--no-dtls",
                                     "--no-cli",
                                     "--no-rfc5780",            // no further listeners
                                     "--allow-loopback-peers",  // both peers of the tests are on 127.0.0.1
                                     "--fingerprint",
                                     "--lt-cred-mech",
                                     "--user=" + user_ + ":" + password_,
                                     "--realm=" + realm_,
                                     "--userdb=" + (dir_ / "turndb").string(),
                                     "--pidfile=" + (dir_ / "turnserver.pid").string(),
                                     "--log-file=" + (dir_ / "turnserver.log").string(),
                                     "--simple-log",
                                     "--no-stdout-log",
                                     "--verbose"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int out = open((dir_ / "turnserver.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    GError* error = nullptr;
    const bool spawned = g_spawn_async_with_fds(
        nullptr, args.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
        nullptr, nullptr, &pid_, -1, out, out, &error);
    close(out);
    if (!spawned) {
      std::string message = error->message;
      g_error_free(error);
      pid_ = 0;
      throw std::runtime_error("cannot start turnserver: " + message);
    }
    // Started when it answers with our realm several times in a row, from different source
    // ports: coturn binds with SO_REUSEPORT, so a second server on the same port would not fail
    // to bind but take a share of the requests.
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    int answers = 0;
    while (g_get_monotonic_time() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        g_spawn_close_pid(pid_);
        pid_ = 0;
        throw std::runtime_error("turnserver exited at start");
      }
      if (log().find("Cannot bind") != std::string::npos) return Outcome::portTaken;
      const auto realm = turnRealm(port);
      if (realm && *realm != realm_) return Outcome::portTaken;
      answers = realm ? answers + 1 : 0;
      if (answers >= 5 && acceptsTcp(port)) return Outcome::started;
    }
    return Outcome::silent;
  }

  void stop() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 2000);
      close(fd);
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }

  // A port free for both UDP and TCP on 127.0.0.1 (coturn listens on both).
  static int freePort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int udp = socket(AF_INET, SOCK_DGRAM, 0), tcp = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      const bool ok = bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                      getsockname(udp, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
                      bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(udp);
      close(tcp);
      if (ok) return ntohs(addr.sin_port);
    }
    throw std::runtime_error("no free port");
  }

  static bool acceptsTcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  static std::string randomHex(int bytes) {
    std::random_device random;
    std::string out;
    for (int i = 0; i < bytes; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(random() & 0xff));
      out += hex;
    }
    return out;
  }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
  std::string user_, password_, realm_;
  int port_ = 0;
  GPid pid_ = 0;
};

}  // namespace quilo::test
