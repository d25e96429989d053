/*
 * Holds one broker connection on a worker thread and hands what libmosquitto reports to the main
 * loop as posted closures. start() creates and configures the client, installs the callbacks and
 * then launches run(), which makes the first connection and stays in the network loop until stop()
 * ends it. subscribe() and publish() return message ids that come back later through onSubscribed
 * and onPublished.
 */
#include "mqtt_link.h"

#include "events.h"
#include "post.h"

#include <mosquitto.h>

#include <chrono>
#include <mutex>

namespace sim {

namespace {
// libmosquitto needs its global set-up before other calls, and call_once keeps it to one run per
// process however many links are built.
void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}
}  // namespace

MqttLink::MqttLink(Config config) : config_(std::move(config)) { initLibrary(); }

MqttLink::~MqttLink() {
  // The thread must be joined before the client it uses is destroyed. A start() that failed half
  // way leaves a client but no thread, which the next line still frees.
  stop();
  if (client_) mosquitto_destroy(client_);
}

bool MqttLink::start() {
  // True asks for a clean session: the broker forgets subscriptions when the connection drops, so
  // the owner has to subscribe again on each onConnected. Passing this makes it the self argument
  // of the callbacks.
  client_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (!client_) {
    logError("mosquitto_new failed");
    return false;
  }
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (!config_.user.empty() &&
      mosquitto_username_pw_set(client_, config_.user.c_str(),
                                config_.password.empty() ? nullptr : config_.password.c_str()) != MOSQ_ERR_SUCCESS) {
    logError("cannot set broker credentials");
    return false;
  }
  const char* caFile = config_.caFile.empty() ? nullptr : config_.caFile.c_str();
  const char* caPath = config_.caFile.empty() ? "/etc/ssl/certs" : nullptr;
  if (int rc = mosquitto_tls_set(client_, caFile, caPath, nullptr, nullptr, nullptr); rc != MOSQ_ERR_SUCCESS) {
    logError(std::string("TLS set-up failed: ") + mosquitto_strerror(rc));
    return false;
  }
  // Delays grow linearly, not exponentially: 1, 2, 3, 4, then 5 seconds from there on.
  mosquitto_reconnect_delay_set(client_, 1, 5, false);

  mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    if (rc != 0) {
      logError(std::string("broker refused the connection: ") + mosquitto_connack_string(rc));
      return;
    }
    postToMain([link] {
      if (link->onConnected) link->onConnected();
    });
  });
  mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    postToMain([link, rc] {
      if (link->onDisconnected) link->onDisconnected(rc);
    });
  });
  mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int mid, int count, const int* granted) {
    auto* link = static_cast<MqttLink*>(self);
    // Granted values 0 to 2 are QoS levels; 128 means refused. A refusal is logged, and
    // onSubscribed is still posted for that id.
    for (int i = 0; i < count; ++i) {
      if (granted[i] > 2) logError("broker refused a subscription (message id " + std::to_string(mid) + ")");
    }
    postToMain([link, mid] {
      if (link->onSubscribed) link->onSubscribed(mid);
    });
  });
  mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
    auto* link = static_cast<MqttLink*>(self);
    postToMain([link, mid] {
      if (link->onPublished) link->onPublished(mid);
    });
  });
  mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* msg) {
    auto* link = static_cast<MqttLink*>(self);
    // The library frees the message when this callback returns, so both parts are copied first.
    // The payload has no terminator, hence the explicit length.
    std::string topic = msg->topic ? msg->topic : "";
    std::string payload(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen));
    postToMain([link, topic = std::move(topic), payload = std::move(payload)] {
      if (link->onMessage) link->onMessage(topic, payload);
    });
  });

  // Tells the library that its loop runs on a thread it did not create, which must be known before
  // that thread starts.
  mosquitto_threaded_set(client_, true);
  thread_ = std::thread([this] { run(); });
  return true;
}

// The first connection is retried here every second (an asynchronous first connect to a broker
// that is not up yet leaves libmosquitto spinning); once connected, the client's own loop
// reconnects after any loss.
void MqttLink::run() {
  bool announced = false;
  while (!stopping_) {
    const int rc = mosquitto_connect(client_, config_.host.c_str(), config_.port, 20);
    if (rc == MOSQ_ERR_SUCCESS) break;
    if (!announced) {
      logInfo(std::string("broker not reachable yet (") + mosquitto_strerror(rc) + "), retrying");
      announced = true;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
  }
  if (!stopping_) mosquitto_loop_forever(client_, 1000, 1);
}

int MqttLink::subscribe(const std::string& topic) {
  int mid = -1;
  if (!client_ || mosquitto_subscribe(client_, &mid, topic.c_str(), 1) != MOSQ_ERR_SUCCESS) return -1;
  return mid;
}

int MqttLink::publish(const std::string& topic, const std::string& payload) {
  int mid = -1;
  if (!client_) return -1;
  const int rc =
      mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
  if (rc != MOSQ_ERR_SUCCESS) {
    logError("publish on " + topic + " failed: " + mosquitto_strerror(rc));
    return -1;
  }
  return mid;
}

void MqttLink::stop() {
  if (!thread_.joinable()) return;
  {
    // Taking the mutex keeps the flag from changing between the waiter's check and its sleep,
    // which would lose the wake-up and cost a full second.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  mosquitto_disconnect(client_);
  thread_.join();
}

}  // namespace sim
