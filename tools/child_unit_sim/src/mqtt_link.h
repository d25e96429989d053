// One MQTT 3.1.1 connection over TLS with libmosquitto. The client runs on its own network
// thread; every callback is handed over to the GLib main loop, so the owner never sees another thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;

namespace sim {

class MqttLink {
 public:
  struct Config {
    std::string host;
    int port = 8883;
    std::string user;
    std::string password;
    std::string caFile;
    std::string clientId;
  };

  // All called on the main loop.
  std::function<void()> onConnected;
  std::function<void(int rc)> onDisconnected;
  std::function<void(int mid)> onSubscribed;
  std::function<void(int mid)> onPublished;
  std::function<void(const std::string& topic, const std::string& payload)> onMessage;

  explicit MqttLink(Config config);
  ~MqttLink();
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  // Starts connecting in the background; reconnects by itself. False when set-up failed.
  bool start();
  // Returns the message id, or -1 when the client refused (for example while disconnected).
  int subscribe(const std::string& topic);
  int publish(const std::string& topic, const std::string& payload);
  void stop();

 private:
  void run();

  Config config_;
  mosquitto* client_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
};

}  // namespace sim
