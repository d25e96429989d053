/*
 * Keeps one broker client alive for the current settings and shares it among topic users and
 * receivers. New settings build a client, whose events come back through makeEvents and drive the
 * attempt, the subscriptions and the published state. connect() makes a single attempt, while
 * reconnectLoop repeats attempts after an unsolicited loss; both wait through attemptConnection.
 * Two counters guard against stale work: clientGeneration_ for events of replaced clients,
 * loopGeneration_ for loops that were stopped. topicUsers_ outlives sessions, whereas requested_
 * and confirmed_ describe the current one only.
 */
#include "core/mqtt/mqtt_provider_impl.h"

#include <algorithm>

#include "core/mqtt/mqtt_encoding.h"
#include "quilo/build_config.h"
#include "service/logger/logger.h"

namespace {
// No message of the protocol comes near this; bigger ones are broken or hostile. libmosquitto
// caps incoming packets only for MQTT 5 sessions, so the cap is kept here, before any parsing.
constexpr std::size_t kMaxMessageBytes = 256 * 1024;
}  // namespace

namespace quilo {

namespace {
constexpr int kQos = 1;

// Compares ownership without locking, so two pointers to the same owner still match after that
// owner has expired.
bool sameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

void debug(std::string text) { Logger::debug(LogType::mqtt, std::move(text)); }

// `base` multiplied `steps` times by `factor`, never past `max`.
std::chrono::milliseconds backOff(std::chrono::milliseconds base, int factor, int steps,
                                  std::chrono::milliseconds max) {
  // The loop stops as soon as the limit is reached, so a large step count cannot overflow the
  // delay. With base 1 s, factor 4 and 2 steps the result is 16 s.
  auto delay = base;
  for (int i = 0; i < steps && delay < max; ++i) delay *= factor;
  return std::min(delay, max);
}

}  // namespace

struct MqttProviderImpl::ObserverHolder {
  std::weak_ptr<const void> owner;
  Receiver receiver;
};

// One connection attempt; several coroutines may wait for its outcome.
struct MqttProviderImpl::Attempt {
  // Empty while the attempt runs, then its result.
  std::optional<bool> connected;
  std::vector<Completer<bool>> waiters;
};

MqttProviderOptions MqttProviderOptions::defaults() {
  MqttProviderOptions options;
  options.extraCaFile = build::kExtraCaFile;
  return options;
}

std::shared_ptr<MqttProviderImpl> MqttProviderImpl::instance() {
  static const std::shared_ptr<MqttProviderImpl> provider = create(std::make_shared<GioNetworkConnectivity>());
  return provider;
}

// Watching starts here and not in the constructor, because weak_from_this() gives an empty pointer
// until a shared_ptr owns the object.
std::shared_ptr<MqttProviderImpl> MqttProviderImpl::create(std::shared_ptr<NetworkConnectivity> connectivity,
                                                           MqttProviderOptions options) {
  std::shared_ptr<MqttProviderImpl> provider(new MqttProviderImpl(std::move(connectivity), std::move(options)));
  provider->watchNetwork();
  return provider;
}

MqttProviderImpl::MqttProviderImpl(std::shared_ptr<NetworkConnectivity> connectivity, MqttProviderOptions options)
    : connectivity_(std::move(connectivity)), options_(std::move(options)) {}

// The listener holds the provider weakly, so a report that comes after the provider is gone does
// nothing. Without a connectivity source the network is not watched at all.
void MqttProviderImpl::watchNetwork() {
  if (!connectivity_) return;
  std::weak_ptr<MqttProviderImpl> weak = weak_from_this();
  networkSubscription_ = connectivity_->listen([weak](const std::vector<NetworkKind>& kinds) {
    if (auto self = weak.lock()) self->onNetwork(kinds);
  });
}

// A lost network ends a live session or a running reconnect loop. A usable one connects at once if
// the client is disconnected or the loop is waiting, which replaces a wait of up to
// reconnectDelayMax. A first attempt still under way is left alone in both cases.
void MqttProviderImpl::onNetwork(const std::vector<NetworkKind>& kinds) {
  if (!client_) return;
  if (!hasUsableNetwork(kinds)) {
    if (client_->status() == MqttConnectionState::connected || reconnecting_) {
      debug("Connection disconnecte, disconnecting from MQTT server");
      disconnect();
    }
  } else if (client_->status() == MqttConnectionState::disconnected || reconnecting_) {
    debug("Connection give back, connecting to MQTT server");
    spawn(connect());
  }
}

// The broker tells sessions apart by this text, so equal version, group and device give equal ids.
// Version 1.2, group g7 and device d4 end in "-f-1.2-g7_d4".
std::string MqttProviderImpl::getClientId() const {
  if (!settings_) return {};
  return settings_->clientPrefix + "-f-" + settings_->appVersion + "-" + settings_->groupId + "_" + settings_->deviceId;
}

MqttConnectionState MqttProviderImpl::clientStatus() const {
  return client_ ? client_->status() : MqttConnectionState::disconnected;
}

// The settings are stored before setUp(), which reads them from settings_. What setUp() throws is
// logged and does not reach the caller.
void MqttProviderImpl::set(const MqttSettings& settings) {
  if (settings_ && settings_->isSame(settings)) return;
  if (settings_) disconnect();
  settings_ = settings;
  try {
    setUp();
  } catch (const std::exception& e) {
    debug(std::string("Mqtt set-up failed - ") + e.what());
  }
}

void MqttProviderImpl::setUp() {
  // The old loop and the old client are cut off before anything new is built, so neither can act
  // on the state of the next connection.
  stopReconnecting();
  if (client_) {
    client_->detach();
    client_.reset();
  }
  // Must change before makeEvents() captures it: from here on, events made for an earlier number
  // no longer match.
  ++clientGeneration_;
  confirmed_.clear();
  requested_.clear();
  // Without a broker record there is no client, which is why other methods check client_ first.
  if (!settings_ || !settings_->serverSettings || !settings_->serverSettings->mqttServer) return;
  const MqttBrokerServer& server = *settings_->serverSettings->mqttServer;
  MosquittoClientConfig config;
  config.clientId = getClientId();
  config.host = server.hostname;
  config.port = static_cast<int>(server.sslPort.value_or(8443));
  config.keepAliveSeconds = options_.keepAliveSeconds;
  config.connectTimeout = options_.connectTimeout;
  config.user = server.user.value_or(build::kBrokerFallbackUser);
  config.password = server.password.value_or(build::kBrokerFallbackPassword);
  if (!server.user || !server.password) {
    const char* missing = server.user ? "password" : server.password ? "user" : "user or password";
    debug(std::string("The broker record names no ") + missing + ": the build's fallback is used");
  }
  config.extraCaFile = options_.extraCaFile;
  client_ = MosquittoClient::create(std::move(config), makeEvents(clientGeneration_));
  // client_ must be assigned by now, since connect() takes the client from there.
  spawn(connect());
}

// Each handler that touches the provider first asks `current`, which yields it only while it is
// alive and the number still matches. After a switch from generation 3 to 4, a late event of
// client 3 finds null and ends. The published, ping and certificate handlers only log and need no
// such check.
MosquittoClient::Events MqttProviderImpl::makeEvents(unsigned generation) {
  std::weak_ptr<MqttProviderImpl> weak = weak_from_this();
  // Events of a replaced client are dropped.
  auto current = [weak, generation]() -> std::shared_ptr<MqttProviderImpl> {
    auto self = weak.lock();
    return self && self->clientGeneration_ == generation ? self : nullptr;
  };
  MosquittoClient::Events events;
  events.connected = [current, generation] {
    if (auto self = current()) self->onConnected(generation);
  };
  events.connectFailed = [current](const std::string& reason) {
    if (auto self = current()) {
      debug("Mqtt connection attempt failed - " + reason);
      self->onAttemptEnded(false);
    }
  };
  events.disconnected = [current](bool solicited) {
    if (auto self = current()) self->onDisconnected(solicited);
  };
  events.subscribed = [current](const std::string& topic, bool granted) {
    if (auto self = current()) self->onSubscribed(topic, granted);
  };
  events.unsubscribed = [current](const std::string& topic) {
    auto self = current();
    if (!self) return;
    Logger::verbose(LogType::mqtt, "Subscription removed for topic " + topic);
    std::erase(self->confirmed_, topic);
  };
  events.message = [current](const std::string& topic, std::string_view payload) {
    // A payload of exactly 262144 bytes still passes; one byte more is dropped before it is
    // decoded.
    if (payload.size() > kMaxMessageBytes) {
      Logger::warning(LogType::mqtt, "Dropped a message over " + std::to_string(kMaxMessageBytes / 1024) +
                                         " KB on topic " + topic + " (" + std::to_string(payload.size()) + " bytes)");
      return;
    }
    if (auto self = current()) self->dispatch(topic, payload);
  };
  events.published = [](const std::string& topic, int qos) {
    Logger::verbose(LogType::mqtt, "Published notification:: topic is " + topic + ", with Qos " + std::to_string(qos));
  };
  events.pingResponse = [] { Logger::verbose(LogType::mqtt, "Ping response client callback invoked"); };
  events.badCertificate = [] { debug("Bad ssl certificate, cannot connect to mqtt secure"); };
  return events;
}

// Moves a topic from requested_ to confirmed_, where it appears at most once. A refused topic ends
// up in neither, but its users stay counted, so the next subscribe() or the next session asks for
// it again.
void MqttProviderImpl::onSubscribed(const std::string& topic, bool granted) {
  requested_.erase(topic);
  if (granted) {
    Logger::verbose(LogType::mqtt, "Subscription confirmed for topic " + topic);
    if (std::find(confirmed_.begin(), confirmed_.end(), topic) == confirmed_.end()) confirmed_.push_back(topic);
  } else {
    Logger::warning(LogType::mqtt, "Subscription failed for topic " + topic);
    std::erase(confirmed_, topic);
  }
}

void MqttProviderImpl::setState(MqttConnectionState state) { state_.set(state); }

void MqttProviderImpl::onConnected(unsigned) {
  // onDisconnected() measures the length of the session from here.
  sessionStart_ = std::chrono::steady_clock::now();
  debug("OnConnected client callback - Client connection was sucessful");
  // A clean session starts without subscriptions: every topic still in use is subscribed again
  // before listeners hear of the connection.
  std::vector<std::string> topics;
  for (auto& [topic, users] : topicUsers_) {
    // hasLiveUser() drops expired users but leaves the map entry in place, so this iteration stays
    // valid. Topics whose users are all gone are not subscribed again.
    if (hasLiveUser(topic)) topics.push_back(topic);
  }
  for (const auto& topic : topics) {
    // Skips what was already asked for in this session.
    if (!requested_.contains(topic)) subscribeOnClient(topic);
  }
  // Releases whoever waits in awaitAttempt(), be it connect() or the reconnect loop.
  onAttemptEnded(true);
  setState(MqttConnectionState::connected);
}

// Clears what belonged to the session and keeps topicUsers_, from which onConnected() restores the
// subscriptions. A solicited end stops there; any other end starts a reconnect loop.
void MqttProviderImpl::onDisconnected(bool solicited) {
  debug("OnDisconnected client callback - Client disconnection");
  if (solicited) debug("OnDisconnected callback is solicited, this is correct");
  confirmed_.clear();
  requested_.clear();
  setState(MqttConnectionState::disconnected);
  if (solicited) return;

  const auto lasted = std::chrono::steady_clock::now() - sessionStart_;
  // With the default of 30 s, a session of 12 s adds one to the count, while one of exactly 30 s
  // sets it back to 0.
  takeovers_ = lasted < options_.stableSession ? takeovers_ + 1 : 0;
  // A session another client took over waits longer each time, so that two clients with one id
  // do not take the session from each other in a tight loop.
  const auto firstDelay = takeovers_ > 0 ? backOff(options_.reconnectDelay, 4, takeovers_, options_.takeoverDelayMax)
                                         : std::chrono::milliseconds{0};
  // Runs first because it also clears reconnecting_; the number it leaves in loopGeneration_ is
  // the one the new loop must carry.
  stopReconnecting();
  reconnecting_ = true;
  spawn(reconnectLoop(loopGeneration_, firstDelay));
}

// The attempt is taken out of attempt_ before the waiters are completed, so an attempt started by
// one of them is not overwritten or cleared here. Does nothing when no attempt is under way.
void MqttProviderImpl::onAttemptEnded(bool connected) {
  if (!attempt_) return;
  auto attempt = std::move(attempt_);
  attempt->connected = connected;
  for (const auto& waiter : attempt->waiters) waiter.complete(connected);
}

Task<bool> MqttProviderImpl::awaitAttempt() {
  auto self = shared_from_this();
  // The attempt may have ended during client->connect(), before anyone waited; the client's status
  // then gives the answer.
  if (!attempt_) co_return clientStatus() == MqttConnectionState::connected;
  auto attempt = attempt_;
  if (attempt->connected) co_return *attempt->connected;
  Completer<bool> waiter;
  attempt->waiters.push_back(waiter);
  auto done = waiter.task();
  co_return co_await done;
}

// Both connect() and the reconnect loop come through here, so an attempt that is joined gives all
// its waiters the same outcome.
Task<bool> MqttProviderImpl::attemptConnection(std::shared_ptr<MosquittoClient> client, bool joinUnderWay) {
  auto self = shared_from_this();
  try {
    if (!attempt_ || !joinUnderWay) {
      // Set before the client connects, so that a callback fired from inside that call finds the
      // attempt to end.
      attempt_ = std::make_shared<Attempt>();
      client->connect();
    }
    auto outcome = awaitAttempt();
    co_return co_await outcome;
  } catch (...) {
    // Otherwise a later caller could join an attempt that nothing will complete.
    attempt_.reset();
    throw;
  }
}

// Makes one attempt and does not repeat it. A failure is logged and not thrown, so callers read
// the outcome from the state.
Task<void> MqttProviderImpl::connect() {
  auto self = shared_from_this();
  if (!client_) {
    Logger::error(LogType::mqtt, "Mqtt was not set up, this should not happens");
    co_return;
  }
  // An explicit connect takes over from a running loop, which sees the new number and quits.
  stopReconnecting();
  // Kept to compare with client_ after the wait: set() may have replaced the client meanwhile.
  auto client = client_;
  setState(MqttConnectionState::connecting);
  debug("Mosquitto client connecting....");
  try {
    if (client->status() != MqttConnectionState::connected) {
      auto attempting = attemptConnection(client, client->status() == MqttConnectionState::connecting);
      co_await attempting;
    }
  } catch (const std::exception& e) {
    if (client == client_) {
      setState(MqttConnectionState::disconnected);
      Logger::error(LogType::mqtt, std::string("Connection client exception - ") + e.what());
      client->disconnect();
    }
  }
  // The state now belongs to the replacement's own connect(), so nothing is reported for the old
  // client.
  if (client != client_) co_return;
  // Start listening: the client's real status decides.
  if (client->status() == MqttConnectionState::connected) {
    debug("Mosquitto client connected");
    setState(MqttConnectionState::connected);
  } else {
    Logger::error(LogType::mqtt, "ERROR Mosquitto client connection failed - disconnecting, status is " +
                                     std::string(name(client->status())));
    client->disconnect();
  }
}

// Repeats attempts until one succeeds, the loop is stopped or the client is replaced. Since other
// code runs during each wait, the loop number is compared again after every one.
Task<void> MqttProviderImpl::reconnectLoop(unsigned loopGeneration, std::chrono::milliseconds firstDelay) {
  auto self = shared_from_this();
  co_await yieldToLoop();  // never reconnect from inside a client callback
  if (loopGeneration != loopGeneration_) co_return;
  setState(MqttConnectionState::connecting);
  debug("Auto Reconnect");
  auto delay = firstDelay;
  for (int attempt = 1;; ++attempt) {
    if (delay.count() > 0) co_await sleepFor(delay);
    if (loopGeneration != loopGeneration_ || !client_) co_return;
    auto client = client_;
    bool connected = false;
    try {
      // Joins an attempt already under way instead of starting a second one on the same client.
      auto attempting = attemptConnection(client, true);
      connected = co_await attempting;
    } catch (const std::exception& e) {
      debug(std::string("Mqtt connection attempt failed - ") + e.what());
    }
    if (loopGeneration != loopGeneration_ || client != client_) co_return;
    if (connected) {
      reconnecting_ = false;
      debug("Auto Reconnect Done");
      setState(MqttConnectionState::connected);
      co_return;
    }
    setState(MqttConnectionState::faulted);
    debug("Failed connection attempt attempt: " + std::to_string(attempt));
    // With the defaults, failures 1, 2 and 3 wait 1, 2 and 4 s; the seventh would wait 64 s and is
    // held at 60 s. The take-over delay applies only before the first attempt.
    delay = backOff(options_.reconnectDelay, 2, attempt - 1, options_.reconnectDelayMax);
  }
}

// Stops the loop first, or it would connect again. The settings and topic users stay, so a later
// connect() can resume with them.
void MqttProviderImpl::disconnect() {
  if (!client_) return;
  stopReconnecting();
  // Reported before the client is told, so that a disconnected event raised inside the call is not
  // overwritten by this state.
  setState(MqttConnectionState::disconnecting);
  auto client = client_;
  client->disconnect();
}

// Expired entries are cleared on each registration, which keeps the list from growing with dead
// owners. An owner that registers twice is called twice.
void MqttProviderImpl::addObserver(std::weak_ptr<const void> owner, Receiver receiver) {
  std::erase_if(observers_, [](const ObserverHolder& h) { return h.owner.expired(); });
  observers_.push_back({std::move(owner), std::move(receiver)});
}

void MqttProviderImpl::publish(const std::string& topic, const Message& envelope,
                               const std::optional<std::string>& payload) {
  const std::string text = spliceEnvelope(envelope.toJson(), payload);
  const std::string bytes = encodeMqttPayload(text);
  // Only the log gets the masked text; the bytes sent are made from the full one.
  debug("Publishing message " + maskedForLog(text) + " to " + topic);
  if (client_) client_->publish(topic, bytes, kQos);
}

// Looks the topic up with find(), so that asking about an unknown topic does not add it to the
// map.
bool MqttProviderImpl::hasLiveUser(const std::string& topic) {
  auto it = topicUsers_.find(topic);
  if (it == topicUsers_.end()) return false;
  std::erase_if(it->second, [](const std::weak_ptr<const void>& u) { return u.expired(); });
  return !it->second.empty();
}

// Needs a client with a session. The topic is marked before the call, so that an acknowledgement
// arriving during it is recorded properly, and unmarked on a throw, or subscribe() would take it
// for pending and skip it.
void MqttProviderImpl::subscribeOnClient(const std::string& topic) {
  debug("Subscribe to topic " + topic);
  requested_.insert(topic);
  try {
    client_->subscribe(topic, kQos);
  } catch (...) {
    requested_.erase(topic);
    throw;
  }
}

// The user is recorded before the connection is looked at, so a claim made offline counts. When A
// and then B claim one topic, only A's call reaches the broker.
void MqttProviderImpl::subscribe(const std::string& topic, std::weak_ptr<const void> user) {
  auto& users = topicUsers_[topic];
  std::erase_if(users, [](const std::weak_ptr<const void>& u) { return u.expired(); });
  // An owner counts once however often it subscribes, so a single unsubscribe releases it.
  if (std::none_of(users.begin(), users.end(), [&](const auto& u) { return sameOwner(u, user); })) {
    users.push_back(std::move(user));
  }
  if (requested_.contains(topic) || std::find(confirmed_.begin(), confirmed_.end(), topic) != confirmed_.end()) return;
  if (clientStatus() != MqttConnectionState::connected) return;  // subscribed when the next session starts
  subscribeOnClient(topic);
}

void MqttProviderImpl::unsubscribe(const std::string& topic, const std::weak_ptr<const void>& user) {
  if (auto it = topicUsers_.find(topic); it != topicUsers_.end()) {
    std::erase_if(it->second, [&](const auto& u) { return u.expired() || sameOwner(u, user); });
    if (!it->second.empty()) return;  // another user still needs it
    topicUsers_.erase(it);
  }
  debug("Unsubscribe from topic " + topic);
  requested_.erase(topic);
  // Forgotten at once: a subscription asked for before the broker's acknowledgement must go out
  // again, or it would be dropped when the acknowledgement arrives.
  std::erase(confirmed_, topic);
  // Without a session there is nothing to withdraw, because the next one starts without
  // subscriptions.
  if (clientStatus() == MqttConnectionState::connected) client_->unsubscribe(topic);
}

// The message is decoded and parsed once, and the receivers share the result in order of
// registration. A throw from a receiver is also caught here and ends the delivery of this message
// to those after it.
void MqttProviderImpl::dispatch(const std::string& topic, std::string_view payload) {
  const std::string text = decodeMqttPayload(payload);
  debug("Change notification: topic is <" + topic + ">, payload is <-- " + maskedForLog(text) + " -->");
  try {
    const ReceivedEnvelope received = parseEnvelope(text);
    const auto observers = observers_;  // a receiver may add observers
    for (const auto& holder : observers) {
      // The lock also keeps the owner alive while its receiver runs.
      auto owner = holder.owner.lock();
      if (!owner) continue;
      holder.receiver(topic, received.envelope, received.data);
    }
  } catch (const std::exception& e) {
    Logger::error(LogType::mqtt, std::string("Failed to parse MQTT message - exception - ") + e.what());
  }
}

}  // namespace quilo
