// libmosquitto driven from the GLib main loop: a socket watch runs mosquitto's read and write
// steps, a one-second timer its keep-alive step, and a timer bounds each connection attempt. Every
// callback therefore runs on the loop; the client never starts a thread.
//
// TLS uses our own context: the system trust store plus an optional extra CA file, the server's
// host name checked, and a certificate that fails verification refused (reported once per attempt).
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/glib_source.h"
#include "core/mqtt/mqtt_connection_state.h"

struct mosquitto;
struct mosquitto_message;
struct ssl_ctx_st;
struct ssl_st;
struct x509_store_ctx_st;

namespace quilo {

struct MosquittoClientConfig {
  std::string clientId;
  std::string host;
  int port = 8443;
  int keepAliveSeconds = 20;
  std::chrono::milliseconds connectTimeout{2000};
  std::string user;
  std::string password;
  std::string extraCaFile;  // empty: the system trust store only
};

class MosquittoClient : public std::enable_shared_from_this<MosquittoClient> {
 public:
  struct Events {
    std::function<void()> connected;                        // the broker accepted the session
    std::function<void(const std::string&)> connectFailed;  // an attempt ended without a session
    std::function<void(bool solicited)> disconnected;       // a session, or a requested stop, ended
    std::function<void(const std::string& topic, bool granted)> subscribed;
    std::function<void(const std::string& topic)> unsubscribed;
    std::function<void(const std::string& topic, std::string_view payload)> message;
    std::function<void(const std::string& topic, int qos)> published;
    std::function<void()> pingResponse;
    std::function<void()> badCertificate;
  };

  // Throws std::runtime_error when libmosquitto or the TLS context cannot be set up.
  static std::shared_ptr<MosquittoClient> create(MosquittoClientConfig config, Events events);
  ~MosquittoClient();
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  // Starts a connection attempt (the first with mosquitto's connect, later ones with its
  // reconnect, which reuses the client and closes a leftover socket). Throws std::runtime_error
  // when the attempt fails at once; otherwise `connected` or `connectFailed` follows. Does
  // nothing while connecting or connected.
  void connect();
  // Ends the session or the attempt at once; `disconnected(true)` follows synchronously.
  void disconnect();

  // Throw MqttDisconnectedException without a session, std::runtime_error on other errors.
  void subscribe(const std::string& topic, int qos);
  void unsubscribe(const std::string& topic);
  void publish(const std::string& topic, std::string_view bytes, int qos);

  MqttConnectionState status() const { return status_; }
  const MosquittoClientConfig& config() const { return config_; }
  // Stops delivering events (the owner moved on to another client).
  void detach() { events_ = Events{}; }

 private:
  enum class Phase { idle, tcpConnecting, handshaking, session };

  MosquittoClient(MosquittoClientConfig config, Events events);
  void setUp();
  void startAttemptTimers();
  void stopTimersAndWatch();
  void updateWatch();
  void failAttempt(const std::string& reason);
  void endSession(bool solicited);
  void afterLoopCall(int rc);
  void drainTls();
  bool requireSession() const;

  static gboolean onSocket(gint fd, GIOCondition condition, gpointer self);
  static gboolean onMiscTimer(gpointer self);
  static gboolean onConnectTimeout(gpointer self);
  static void onConnect(mosquitto*, void* self, int rc);
  static void onDisconnect(mosquitto*, void* self, int rc);
  static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  static void onUnsubscribe(mosquitto*, void* self, int mid);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void onPublish(mosquitto*, void* self, int mid);
  static void onLog(mosquitto*, void* self, int level, const char* text);
  static int onVerify(int preverifyOk, x509_store_ctx_st* store);
  static void onTlsInfo(const ssl_st* ssl, int where, int ret);

  MosquittoClientConfig config_;
  Events events_;
  mosquitto* mosq_ = nullptr;
  ssl_ctx_st* sslCtx_ = nullptr;
  const ssl_st* ssl_ = nullptr;  // the connection's TLS object, valid during a session
  MqttConnectionState status_ = MqttConnectionState::disconnected;
  Phase phase_ = Phase::idle;
  bool hostSet_ = false;
  bool badCertificateReported_ = false;
  bool disconnectRequested_ = false;
  bool disconnectedEmitted_ = false;
  SourceId ioWatch_;
  int watchedFd_ = -1;
  unsigned watchedCondition_ = 0;
  SourceId miscTimer_;
  SourceId connectTimer_;
  std::map<int, std::string> pendingSubscribe_;
  std::map<int, std::string> pendingUnsubscribe_;
  std::map<int, std::string> pendingPublish_;
};

}  // namespace quilo
