// The broker connection over libmosquitto.
//
// Reconnection. After a session is lost without being asked to end, the provider reconnects by
// itself with mosquitto's reconnect call: the first attempt follows at once, each failed attempt
// doubles the wait (1 s up to 60 s). Topics in use are subscribed again on every new session.
//
// Two instances sharing one client identifier (two copies of the program on one profile) take
// the session from each other: the broker closes the older link each time the other connects.
// A session that ends on its own within 30 s of starting counts as taken over; consecutive
// take-overs make the wait before reconnecting grow fourfold (4 s, 16 s, 64 s, ... up to 5 min),
// and a session that lasts 30 s resets the count. The copy whose sessions keep being short backs
// off to a few seconds of trying every five minutes, so the pair settles with one copy connected
// instead of kicking each other forever.
//
// The initial connection, and one after the network returns, is not retried on failure: the
// next network change or new settings try again.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/mqtt/mosquitto_client.h"
#include "core/mqtt/mqtt_provider.h"
#include "core/mqtt/network_connectivity.h"

namespace quilo {

struct MqttProviderOptions {
  std::string extraCaFile;  // besides the system trust store; defaults to the build setting
  int keepAliveSeconds = 20;
  std::chrono::milliseconds connectTimeout{2000};
  std::chrono::milliseconds reconnectDelay{1000};
  std::chrono::milliseconds reconnectDelayMax{60000};
  std::chrono::milliseconds stableSession{30000};
  std::chrono::milliseconds takeoverDelayMax{300000};

  static MqttProviderOptions defaults();
};

class MqttProviderImpl : public MqttProvider, public std::enable_shared_from_this<MqttProviderImpl> {
 public:
  // The process-wide instance, created on first use; it watches the system's network.
  static std::shared_ptr<MqttProviderImpl> instance();
  // A separate instance (tests, benchmarks) with its own connectivity source.
  static std::shared_ptr<MqttProviderImpl> create(std::shared_ptr<NetworkConnectivity> connectivity,
                                                  MqttProviderOptions options = MqttProviderOptions::defaults());

  void set(const MqttSettings& settings) override;
  void addObserver(std::weak_ptr<const void> owner, Receiver receiver) override;
  Observable<MqttConnectionState> connectionState() const override { return state_; }
  void publish(const std::string& topic, const Message& envelope, const std::optional<std::string>& payload) override;
  void subscribe(const std::string& topic, std::weak_ptr<const void> user) override;
  void unsubscribe(const std::string& topic, const std::weak_ptr<const void>& user) override;
  const std::vector<std::string>& confirmedTopics() const override { return confirmed_; }
  void disconnect() override;
  Task<void> connect() override;

  // "quilo3-f-<version>-<group>_<device>".
  std::string getClientId() const;
  const std::optional<MqttSettings>& settings() const { return settings_; }
  // The client's own status; disconnected without a client.
  MqttConnectionState clientStatus() const;
  // Consecutive sessions that ended early (see the take-over note above).
  int takeovers() const { return takeovers_; }

 private:
  struct ObserverHolder;  // WeakMqttSubscriberHolder
  struct Attempt;

  MqttProviderImpl(std::shared_ptr<NetworkConnectivity> connectivity, MqttProviderOptions options);
  void watchNetwork();
  void onNetwork(const std::vector<NetworkKind>& kinds);
  void setUp();
  MosquittoClient::Events makeEvents(unsigned generation);
  void setState(MqttConnectionState state);
  void onConnected(unsigned generation);
  void onDisconnected(bool solicited);
  void onAttemptEnded(bool connected);
  void onSubscribed(const std::string& topic, bool granted);
  void dispatch(const std::string& topic, std::string_view payload);
  void subscribeOnClient(const std::string& topic);
  bool hasLiveUser(const std::string& topic);
  Task<bool> awaitAttempt();
  // Starts a connection attempt, or joins the one under way when `joinUnderWay`, and gives its
  // outcome; what the client throws ends the attempt.
  Task<bool> attemptConnection(std::shared_ptr<MosquittoClient> client, bool joinUnderWay);
  Task<void> reconnectLoop(unsigned loopGeneration, std::chrono::milliseconds firstDelay);
  void stopReconnecting() {
    ++loopGeneration_;
    reconnecting_ = false;
  }

  std::shared_ptr<NetworkConnectivity> connectivity_;
  Subscription networkSubscription_;
  MqttProviderOptions options_;
  std::optional<MqttSettings> settings_;
  std::shared_ptr<MosquittoClient> client_;
  unsigned clientGeneration_ = 0;
  Observable<MqttConnectionState> state_;
  std::vector<ObserverHolder> observers_;
  std::vector<std::string> confirmed_;
  std::set<std::string> requested_;
  std::map<std::string, std::vector<std::weak_ptr<const void>>> topicUsers_;
  std::shared_ptr<Attempt> attempt_;
  unsigned loopGeneration_ = 0;
  bool reconnecting_ = false;
  std::chrono::steady_clock::time_point sessionStart_;
  int takeovers_ = 0;
};

}  // namespace quilo
