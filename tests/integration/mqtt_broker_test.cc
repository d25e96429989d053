// The broker connection, messengers and discovery against a real mosquitto with TLS.
#include <gtest/gtest.h>

#include "core/discovery/device_discoverer.h"
#include "core/mqtt/messenger.h"
#include "core/mqtt/mosquitto_client.h"
#include "core/mqtt/mqtt_provider_impl.h"
#include "core/mqtt/mqtt_test_support.h"
#include "model/mqtt/subtypes/control_data.h"
#include "support/main_loop.h"
#include "support/mosquitto.h"
#include "support/temp_dir.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::LogRecorder;
using test::MosquittoBroker;
using test::runUntil;

// Spells out group g1, the default of settingsFor. A device put in another group does not use this
// topic.
constexpr const char* kDiscovery = "quilo3/g1/deviceDiscovery";

// One device of the group: its own connection to the broker, its network seam and its states.
struct Device {
  std::shared_ptr<ManualNetworkConnectivity> network = std::make_shared<ManualNetworkConnectivity>();
  std::shared_ptr<MqttProviderImpl> provider;
  std::vector<MqttConnectionState> states;
  Subscription stateSubscription;
  // Counts reports of the connected state, not sessions: a first connection adds two. Tests
  // therefore compare with an earlier value or expect even numbers.
  int connections = 0;

  bool connected() const { return provider->connectionState().value() == MqttConnectionState::connected; }
  bool disconnected() const { return provider->connectionState().value() == MqttConnectionState::disconnected; }
};

// A raw client: publishes any bytes and records what arrives on its topics.
struct RawClient {
  // The callbacks given to this client hold a plain pointer to the RawClient, so the struct must
  // stay alive as long as the client can deliver events.
  std::shared_ptr<MosquittoClient> client;
  std::vector<std::pair<std::string, std::string>> received;
  bool connected = false;
  int subscribed = 0;
};

// Every test gets its own fixture and with it its own broker. Devices connect through the real
// provider, while raw clients play the child units and observers. Received messages and state
// changes arrive while runUntil runs the loop, so tests wait on a condition instead of sleeping.
class MqttBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override { logs = LogRecorder::install(); }
  void TearDown() override {
    if (HasFailure()) {
      // Cut to 300 characters because some tests send messages of 200 KB that may end up in a log
      // line.
      for (const auto& line : logs->lines("")) std::fprintf(stderr, "  log: %.300s\n", line.c_str());
    }
    // Disconnecting comes before the recorder is removed, so what the providers log while closing
    // still goes to it.
    for (auto& d : devices) d->provider->disconnect();
    LogRecorder::uninstall();
  }

  MqttProviderOptions options(const MosquittoBroker& on) const {
    auto o = MqttProviderOptions::defaults();
    o.extraCaFile = on.caFile();
    // Short delays let several reconnect attempts fit into the wait limits of the tests. The extra
    // CA is needed because the broker's certificate comes from a CA made for the tests.
    o.reconnectDelay = 100ms;
    o.reconnectDelayMax = 400ms;
    return o;
  }

  std::shared_ptr<const MqttServerSettings> serverFor(const MosquittoBroker& on) const {
    return std::make_shared<const MqttServerSettings>(MqttServerSettings{
        MqttBrokerServer{"127.0.0.1", on.port(), MosquittoBroker::kUser, std::string(MosquittoBroker::kPassword)},
        "local broker"});
  }

  MqttSettings settingsFor(const std::string& deviceId, const std::string& group = "g1") const {
    MqttSettings s;
    // Settings built by this method share one server object. A test that needs another broker
    // replaces the pointer afterwards, as the one with a foreign CA does.
    s.serverSettings = server;
    s.deviceId = deviceId;
    s.groupId = group;
    s.appVersion = "1.0.0";
    s.deviceInfo = {deviceId + "-name", "Linux"};
    return s;
  }

  std::shared_ptr<Device> device(std::optional<MqttProviderOptions> o = std::nullopt) {
    auto d = std::make_shared<Device>();
    d->provider = MqttProviderImpl::create(d->network, o ? *o : options(broker));
    // The callback gets a plain pointer because the device owns the subscription. A shared pointer
    // in the callback could keep the device alive through itself.
    Device* raw = d.get();
    // Listening starts before any settings are given, so the very first state is recorded too.
    d->stateSubscription = d->provider->connectionState().listen([raw](const MqttConnectionState& s) {
      raw->states.push_back(s);
      if (s == MqttConnectionState::connected) ++raw->connections;
    });
    // The fixture keeps the device until the end of the test, which lets TearDown disconnect it
    // even if the test has dropped its own pointer.
    devices.push_back(d);
    return d;
  }

  // Returns after the broker has answered the subscription of every topic, so a message published
  // afterwards is not missed. A failed wait is reported with EXPECT because ASSERT cannot be used
  // in a function that returns a value.
  std::shared_ptr<RawClient> rawClient(const std::string& id, std::vector<std::string> topics = {}) {
    auto raw = std::make_shared<RawClient>();
    RawClient* r = raw.get();
    MosquittoClient::Events events;
    events.connected = [r] { r->connected = true; };
    events.subscribed = [r](const std::string&, bool) { ++r->subscribed; };
    events.message = [r](const std::string& topic, std::string_view payload) {
      // The payload arrives as a view, so it is copied into a string of its own before it is kept.
      r->received.emplace_back(topic, std::string(payload));
    };
    raw->client = MosquittoClient::create({.clientId = id,
                                           .host = "127.0.0.1",
                                           .port = broker.port(),
                                           .user = MosquittoBroker::kUser,
                                           .password = MosquittoBroker::kPassword,
                                           .extraCaFile = broker.caFile()},
                                          events);
    raw->client->connect();
    EXPECT_TRUE(runUntil([r] { return r->connected; }));
    for (const auto& t : topics) raw->client->subscribe(t, 1);
    // Without topics this is 0 == 0 and passes at once.
    EXPECT_TRUE(runUntil([r, n = topics.size()] { return r->subscribed == static_cast<int>(n); }));
    return raw;
  }

  // Passing the settings to the discoverer also gets the device connected: tests that use this
  // helper never call set on the provider. The caller must keep the returned pointer for as long
  // as discovery should run.
  std::shared_ptr<DeviceDiscovererImpl> discoverer(const std::shared_ptr<Device>& d, const std::string& id) {
    auto disc = DeviceDiscovererImpl::create(d->provider);
    disc->setSettings(settingsFor(id));
    return disc;
  }

  // The data is inserted as text and not as a parsed value, which lets tests send payloads that
  // the model classes would never produce. With std::nullopt the message carries no data.
  static std::string envelope(const std::string& sender, const std::string& type, const std::string& subtype,
                              std::optional<std::string> data) {
    return spliceEnvelope(Message{sender, 1700000000000, type, subtype}.toJson(), data);
  }
  // Builds the announcement of a child unit, whose device name equals its sender. The subjects
  // decide which lookup by subject finds it, for example "s1" for cam-1.
  static std::string pong(const std::string& sender, const std::vector<std::string>& subjects) {
    const DiscoveryDeviceData data{
        .version = "3", .platform = "android", .role = DeviceRole::slave, .subjectIds = subjects, .deviceName = sender};
    return envelope(sender, "info", "pong", data.toJson());
  }
  static int countSubtype(const RawClient& raw, const std::string& sender, const std::string& subtype) {
    int n = 0;
    for (const auto& [topic, text] : raw.received) {
      // Parsing without exceptions turns broken text into a value that is not an object, which is
      // then skipped. Since j is not const, a missing key reads as null and simply fails the
      // comparison.
      auto j = json::parse(text, nullptr, false);
      if (j.is_object() && j["sender"] == sender && j["subtype"] == subtype) ++n;
    }
    return n;
  }

  // Must stay ahead of server: members are initialised in this order, and serverFor reads the port
  // of the running broker. On destruction the devices go first and the broker last.
  MosquittoBroker broker;
  std::shared_ptr<const MqttServerSettings> server = serverFor(broker);
  std::shared_ptr<LogRecorder> logs;
  std::vector<std::shared_ptr<Device>> devices;
};

TEST_F(MqttBrokerTest, ConnectsOverTlsAndKeepsTheConnectionForTheSameSettings) {
  auto d = device();
  EXPECT_FALSE(d->provider->connectionState().hasValue());
  d->provider->set(settingsFor("dev-a"));
  EXPECT_EQ(d->provider->getClientId(), "quilo3-f-1.0.0-g1_dev-a");
  // One connection reports connected twice, so 2 means that the first connect step has run to its
  // end.
  ASSERT_TRUE(runUntil([&] { return d->connections == 2; }));
  // The connected callback reports once, the connect step once more.
  EXPECT_EQ(d->states,
            (std::vector<MqttConnectionState>{MqttConnectionState::connecting, MqttConnectionState::connected,
                                              MqttConnectionState::connected}));
  EXPECT_TRUE(logs->has("OnConnected client callback - Client connection was sucessful"));
  EXPECT_TRUE(logs->has("Mosquitto client connected"));

  // Settings built again for the same group and device keep the connection.
  d->provider->set(settingsFor("dev-a"));
  // Another group replaces it: disconnecting, disconnected, then a new connection.
  d->provider->set(settingsFor("dev-a", "g2"));
  // Two reports from the first connection and two from the one for g2. The repeated set call in
  // between adds none.
  ASSERT_TRUE(runUntil([&] { return d->connections == 4; }));
  // Indexes 0 to 2 hold the states of the first connection. Finding disconnecting at index 3 shows
  // that the repeated settings caused no state change before the group was switched.
  EXPECT_EQ(std::vector<MqttConnectionState>(d->states.begin() + 3, d->states.begin() + 5),
            (std::vector<MqttConnectionState>{MqttConnectionState::disconnecting, MqttConnectionState::disconnected}));
  EXPECT_TRUE(logs->has("OnDisconnected callback is solicited, this is correct"));
  EXPECT_EQ(d->provider->getClientId(), "quilo3-f-1.0.0-g2_dev-a");
}

TEST_F(MqttBrokerTest, TwoDiscoverersFindEachOther) {
  auto a = device();
  auto b = device();
  auto discA = discoverer(a, "dev-a");
  ASSERT_TRUE(runUntil([&] { return a->connected(); }));
  // Listens before b joins, so that the pong with which a answers b's ping is recorded.
  auto watcher = rawClient("watcher", {kDiscovery});
  auto child = rawClient("child-unit");
  // A child unit announces itself first, then b joins: a keeps the order of first sight.
  child->client->publish(kDiscovery, pong("cam-1", {"s1"}), 1);
  ASSERT_TRUE(runUntil([&] { return discA->getDevice("cam-1").has_value(); }));
  auto discB = discoverer(b, "dev-b");
  ASSERT_TRUE(runUntil([&] { return discA->getDevice("dev-b") && discB->getDevice("dev-a"); }));
  EXPECT_EQ(discA->devices().size(), 2u);
  EXPECT_EQ(discA->devices()[0].identifier, "cam-1");
  EXPECT_EQ(discA->devices()[1].identifier, "dev-b");
  EXPECT_EQ(discA->getDevice("dev-b")->deviceName, "dev-b-name");
  // The role is undefined because settingsFor sets none.
  EXPECT_EQ(discA->getDevice("dev-b")->role, DeviceRole::undefined);
  EXPECT_FALSE(discA->getDevice("dev-a"));  // its own ping, echoed back, is ignored
  EXPECT_EQ(discA->getSlaveDevice("s1")->identifier, "cam-1");
  ASSERT_TRUE(runUntil([&] { return countSubtype(*watcher, "dev-a", "pong") >= 1; }));  // a answered b's ping

  // "bye" removes the device.
  child->client->publish(kDiscovery, envelope("dev-b", "info", "bye", std::nullopt), 1);
  ASSERT_TRUE(runUntil([&] { return !discA->getDevice("dev-b"); }));
  EXPECT_EQ(discA->devices().size(), 1u);
}

TEST_F(MqttBrokerTest, CallToMonitorThisDeviceGivesOneRejection) {
  auto a = device();
  auto disc = discoverer(a, "dev-a");
  // Connected only means that the session is up. Messages sent before the broker has confirmed the
  // three topics of the discoverer could be lost, so the tests wait for both.
  ASSERT_TRUE(runUntil([&] { return a->connected() && a->provider->confirmedTopics().size() == 3; }));
  auto child = rawClient("child-unit", {kDiscovery});
  const auto call = [](const std::string& target) {
    return envelope("cam-1", "control", "callToMonitor",
                    CallToMonitorData{.subjectId = "s1", .deviceId = target}.toJson());
  };
  // The first call names another device and must stay unanswered. A single rejection in the end
  // shows that the target is compared with the device's own identifier.
  child->client->publish("quilo3/g1/control/callToMonitor", call("other-device"), 1);
  child->client->publish("quilo3/g1/control/callToMonitor", call("dev-a"), 1);
  // A later ping marks the end: its pong comes after any answer to the calls above.
  const DiscoveryDeviceData announcement{
      .version = "3", .platform = "ios", .role = DeviceRole::slave, .deviceName = "cam-1"};
  child->client->publish(kDiscovery, envelope("cam-1", "info", "ping", announcement.toJson()), 1);
  ASSERT_TRUE(runUntil([&] { return countSubtype(*child, "dev-a", "pong") == 1; }));
  ASSERT_EQ(countSubtype(*child, "dev-a", "monitoringRejected"), 1);
  for (const auto& [topic, text] : child->received) {
    auto j = json::parse(text);
    if (j["subtype"] != "monitoringRejected") continue;
    EXPECT_EQ(topic, kDiscovery);
    EXPECT_EQ(j["data"], "unimplemented");
    // Compares the raw text because parsing would lose the order of the keys: data comes first,
    // then sender.
    EXPECT_TRUE(text.starts_with(R"({"data":"unimplemented","sender":"dev-a",)")) << text;
  }
}

TEST_F(MqttBrokerTest, BrokerKilledAndRestarted) {
  auto a = device();
  auto disc = discoverer(a, "dev-a");
  ASSERT_TRUE(runUntil([&] { return a->connected() && a->provider->confirmedTopics().size() == 3; }));
  const auto messenger = disc->messenger();

  broker.kill();
  ASSERT_TRUE(runUntil([&] { return a->provider->clientStatus() == MqttConnectionState::disconnected; }));
  EXPECT_TRUE(a->provider->confirmedTopics().empty());
  // Nothing published while the broker is down is reported as sent.
  EXPECT_FALSE(messenger->publish(InfoMessage::outgoing(InfoMessageSubtype::ping, "dev-a")));
  EXPECT_TRUE(logs->has("Mqtt not in connected state, message cannot be sent"));
  // Waiting for the second failure shows that the client goes on trying after the first one.
  ASSERT_TRUE(runUntil([&] { return logs->has("Failed connection attempt attempt: 2"); }));
  EXPECT_TRUE(logs->has("Auto Reconnect"));
  EXPECT_NE(std::find(a->states.begin(), a->states.end(), MqttConnectionState::faulted), a->states.end());

  // Taken before the broker starts, so the new connection is certain to raise the count above it.
  const int before = a->connections;
  broker.start();
  ASSERT_TRUE(runUntil([&] { return a->connections > before && a->provider->confirmedTopics().size() == 3; }));
  EXPECT_TRUE(logs->has("Auto Reconnect Done"));
  // The state went through disconnected before connected again.
  auto disconnected = std::find(a->states.begin(), a->states.end(), MqttConnectionState::disconnected);
  ASSERT_NE(disconnected, a->states.end());
  // The search begins at the first disconnected entry. The connected entries from before the kill
  // lie ahead of it and cannot satisfy the check.
  EXPECT_NE(std::find(disconnected, a->states.end(), MqttConnectionState::connected), a->states.end());

  // Subscriptions are back and discovery announces again.
  auto child = rawClient("child-unit", {kDiscovery});
  // The confirmed list is the provider's own record. A message that really arrives shows that the
  // new broker process knows the subscription as well.
  child->client->publish(kDiscovery, pong("cam-9", {"s9"}), 1);
  ASSERT_TRUE(runUntil([&] { return disc->getDevice("cam-9").has_value(); }));
  disc->refresh();
  // This client joined after the reconnect, so the ping it hears was not sent during the first
  // connection.
  ASSERT_TRUE(runUntil([&] { return countSubtype(*child, "dev-a", "ping") >= 1; }));
}

TEST_F(MqttBrokerTest, NetworkLostAndBack) {
  auto a = device();
  auto disc = discoverer(a, "dev-a");
  ASSERT_TRUE(runUntil([&] { return a->connected() && a->provider->confirmedTopics().size() == 3; }));

  // A VPN with no other network beneath it counts as no connection. The checks follow without
  // running the loop, so the disconnect has to happen inside announce.
  a->network->announce({NetworkKind::vpn});
  EXPECT_TRUE(logs->has("Connection disconnecte, disconnecting from MQTT server"));
  EXPECT_TRUE(a->disconnected());
  EXPECT_TRUE(a->provider->confirmedTopics().empty());
  // A second "no network" does nothing more.
  a->network->announce({});
  EXPECT_EQ(logs->count("Connection disconnecte, disconnecting from MQTT server"), 1);

  const int before = a->connections;
  a->network->announce({NetworkKind::wifi});
  EXPECT_TRUE(logs->has("Connection give back, connecting to MQTT server"));
  ASSERT_TRUE(runUntil([&] { return a->connections > before && a->provider->confirmedTopics().size() == 3; }));
  auto child = rawClient("child-unit", {kDiscovery});
  child->client->publish(kDiscovery, pong("cam-2", {}), 1);
  ASSERT_TRUE(runUntil([&] { return disc->getDevice("cam-2").has_value(); }));
}

TEST_F(MqttBrokerTest, CertificateFromAnotherCaIsRefused) {
  const std::string otherCa = quilo::test::makeTempDir("quilo-other-ca").string();
  MosquittoBroker::makeCertificates(otherCa);
  MosquittoBroker impostor(otherCa);
  auto a = device(options(broker));  // trusts the first broker's CA only
  auto settings = settingsFor("dev-a");
  // Points at the second broker, whose certificate was issued by the other CA. Address, user and
  // password are valid there, which leaves the certificate as the reason for the refusal.
  settings.serverSettings = serverFor(impostor);
  a->provider->set(settings);
  ASSERT_TRUE(
      runUntil([&] { return logs->has("ERROR Mosquitto client connection failed - disconnecting, status is "); }));
  EXPECT_TRUE(logs->has("Bad ssl certificate, cannot connect to mqtt secure"));
  // The handshake fails before an MQTT session exists, so connected is never reported, not even
  // briefly.
  EXPECT_EQ(a->connections, 0);
  EXPECT_TRUE(a->disconnected());
  std::filesystem::remove_all(otherCa);
}

TEST_F(MqttBrokerTest, MalformedMessagesAreDroppedAndTheNextGoodOneDelivered) {
  auto a = device();
  auto disc = discoverer(a, "dev-a");
  ASSERT_TRUE(runUntil([&] { return a->connected() && a->provider->confirmedTopics().size() == 3; }));
  auto child = rawClient("child-unit");
  // Covers broken JSON, a wrong top-level type, wrong field types, unknown names, a missing
  // sender, and data that is absent or has the wrong shape. The last entry has about 204800 bytes,
  // below the limit of 262144, so it is parsed and fails on its missing keys.
  const std::string bad[] = {
      "not json",
      "[1,2,3]",
      R"({"sender":"x","timestamp":1.5,"type":"info","subtype":"pong"})",
      R"({"sender":"x","timestamp":1,"type":"gossip","subtype":"pong"})",
      R"({"sender":"x","timestamp":1,"type":"info","subtype":"hello"})",
      R"({"timestamp":1,"type":"info","subtype":"pong"})",
      R"({"sender":"x","timestamp":"1","type":"info","subtype":"pong"})",
      envelope("x", "info", "pong",
               R"({"version":"1","platform":"ios","role":"slave","subjectIds":"s1","deviceName":"x"})"),
      envelope("x", "info", "pong", R"("just text")"),
      envelope("x", "info", "pong", std::nullopt),
      envelope("x", "info", "pong", "{\"pad\":\"" + std::string(200 << 10, 'z') + "\"}"),  // 200 KB, missing keys
  };
  for (const auto& text : bad) child->client->publish(kDiscovery, text, 1);
  // Sent last over the same connection, this message arrives after the bad ones. Once its device
  // is known, the others have been handled and can be counted.
  child->client->publish(kDiscovery, pong("cam-ok", {"s1"}), 1);
  ASSERT_TRUE(runUntil([&] { return disc->getDevice("cam-ok").has_value(); }));
  EXPECT_EQ(logs->count("Failed to parse MQTT message - exception - "), static_cast<int>(std::size(bad)));
  EXPECT_EQ(disc->devices().size(), 1u);
}

TEST_F(MqttBrokerTest, DeeplyNestedMessagesAreRefusedAndReceivingGoesOn) {
  auto a = device();
  auto disc = discoverer(a, "dev-a");
  ASSERT_TRUE(runUntil([&] { return a->connected() && a->provider->confirmedTopics().size() == 3; }));
  auto child = rawClient("child-unit");
  const auto nested = [](char open, char close, std::size_t levels) {
    return std::string(levels, open) + std::string(levels, close);
  };
  // 200 KB of brackets, as the envelope itself and as its payload.
  const std::string hostile[] = {
      nested('[', ']', 100000),
      envelope("x", "info", "pong", nested('[', ']', 100000)),
      envelope("x", "info", "pong", "{\"a\":" + std::string(65, '[') + std::string(65, ']') + "}"),
  };
  for (const auto& text : hostile) child->client->publish(kDiscovery, text, 1);
  child->client->publish(kDiscovery, pong("cam-ok", {"s1"}), 1);
  ASSERT_TRUE(runUntil([&] { return disc->getDevice("cam-ok").has_value(); }, 20s));
  EXPECT_EQ(logs->count("Failed to parse MQTT message - exception - "), static_cast<int>(std::size(hostile)));
  for (const auto& line : logs->lines("Failed to parse MQTT message")) {
    // A syntax error would raise the same count, so the reason in each line is checked too.
    EXPECT_NE(line.find("nested deeper than 64 levels"), std::string::npos) << line.substr(0, 200);
  }
  EXPECT_EQ(disc->devices().size(), 1u);
}

TEST_F(MqttBrokerTest, MessagesOver256KbAreDroppedUnparsedAndReceivingGoesOn) {
  auto a = device();
  auto disc = discoverer(a, "dev-a");
  ASSERT_TRUE(runUntil([&] { return a->connected() && a->provider->confirmedTopics().size() == 3; }));
  auto child = rawClient("child-unit");
  // One size is a single byte over the limit of 262144, the other is 1048576. Unclosed brackets
  // could not be parsed, so a parse error in the log would reveal that the size was not checked
  // first.
  for (std::size_t size : {std::size_t(256 << 10) + 1, std::size_t(1) << 20})
    child->client->publish(kDiscovery, std::string(size, '['), 1);
  child->client->publish(kDiscovery, pong("cam-ok", {"s1"}), 1);
  ASSERT_TRUE(runUntil([&] { return disc->getDevice("cam-ok").has_value(); }, 20s));
  EXPECT_EQ(logs->count("Dropped a message over 256 KB on topic " + std::string(kDiscovery)), 2);
  EXPECT_EQ(logs->count("Failed to parse MQTT message"), 0);
}

TEST_F(MqttBrokerTest, AnExceptionInAMessageHandlerStopsAtTheLibraryAndReceivingGoesOn) {
  auto reported = std::make_shared<std::vector<std::string>>();
  setUnhandledErrorReporter([reported](const std::string& text) { reported->push_back(text); });
  // The reporter is global, so it is reset by a destructor that also runs when a failed ASSERT
  // leaves the test early. It is declared before the client and is therefore destroyed after it.
  struct ResetReporter {
    ~ResetReporter() { setUnhandledErrorReporter(nullptr); }
  } resetReporter;

  // The callbacks refer to these variables, so they are declared before the client and outlive it.
  std::vector<std::string> received;
  bool connected = false;
  int subscribed = 0;
  MosquittoClient::Events events;
  events.connected = [&] { connected = true; };
  events.subscribed = [&](const std::string&, bool) { ++subscribed; };
  events.message = [&](const std::string&, std::string_view payload) {
    if (payload == "boom") throw std::runtime_error("handler failed");
    received.emplace_back(payload);
  };
  auto thrower = MosquittoClient::create({.clientId = "thrower",
                                          .host = "127.0.0.1",
                                          .port = broker.port(),
                                          .user = MosquittoBroker::kUser,
                                          .password = MosquittoBroker::kPassword,
                                          .extraCaFile = broker.caFile()},
                                         events);
  thrower->connect();
  ASSERT_TRUE(runUntil([&] { return connected; }));
  thrower->subscribe(kDiscovery, 1);
  ASSERT_TRUE(runUntil([&] { return subscribed == 1; }));
  auto sender = rawClient("sender");
  sender->client->publish(kDiscovery, "boom", 1);
  // Arrives only if the receiving loop has survived the exception thrown for "boom".
  sender->client->publish(kDiscovery, "after", 1);
  ASSERT_TRUE(runUntil([&] { return !received.empty(); }, 20s));
  EXPECT_EQ(received, std::vector<std::string>{"after"});
  EXPECT_EQ(*reported, std::vector<std::string>{"Unhandled error in MQTT message callback: handler failed"});
}

TEST_F(MqttBrokerTest, BytesOnTheWire) {
  auto a = device();
  auto disc = discoverer(a, "dev-a");
  ASSERT_TRUE(runUntil([&] { return a->connected() && a->provider->confirmedTopics().size() == 3; }));
  auto child = rawClient("child-unit", {"quilo3/g1/s1/control/nextCamera"});
  // Received: each byte is one character, so UTF-8 "é" arrives as two characters.
  child->client->publish(kDiscovery, pong("cam-\xC3\xA9", {}), 1);
  ASSERT_TRUE(runUntil([&] { return disc->devices().size() == 1; }));
  // The literal is UTF-8: the two received bytes C3 and A9 became two characters, which take four
  // bytes here.
  EXPECT_EQ(disc->devices()[0].identifier, "cam-\u00C3\u00A9");
  // Sent: UTF-16 code units, low byte first above 0xFF.
  auto settings = settingsFor("dev-a");
  settings.subjectId = "s1";
  settings.role = DeviceRole::master;
  auto baby = Messenger::make(settings, a->provider);
  EXPECT_TRUE(baby->publish(ControlMessage::outgoing(
      ControlMessageSubtype::nextCamera, "dev-a", SwapCameraControlData{.deviceCameraOrientation = "\u0142\u00E9"})));
  ASSERT_TRUE(runUntil([&] { return child->received.size() == 1; }));
  const std::string& bytes = child->received[0].second;
  // The length of 40 covers 36 characters up to the opening quote, the bytes 42 01 for U+0142, E9
  // for U+00E9, and the closing quote. The brace after it is cut off.
  EXPECT_TRUE(bytes.starts_with(std::string("{\"data\":{\"deviceCameraOrientation\":\"\x42\x01\xE9\"}", 40))) << bytes;
}

TEST_F(MqttBrokerTest, ATopicStaysSubscribedWhileAnotherMessengerUsesIt) {
  auto a = device();
  auto settings = settingsFor("dev-a");
  auto group = Messenger::make(settings, a->provider);
  settings.subjectId = "s1";
  settings.role = DeviceRole::master;
  auto baby1 = Messenger::make(settings, a->provider);
  settings.subjectId = "s2";
  auto baby2 = Messenger::make(settings, a->provider);
  ASSERT_TRUE(runUntil([&] { return a->connected(); }));
  // Serves as the key of a subscription: unsubscribe takes the same owner. The messengers share it
  // here, so leaving one of them must not remove the handler of another.
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> got;
  group->subscribe(CoreMessageType::info, owner, [&](const AnyMessage& m) { got.push_back("group:" + senderOf(m)); });
  baby1->subscribe(CoreMessageType::info, owner, [&](const AnyMessage& m) { got.push_back("baby1:" + senderOf(m)); });
  baby1->subscribe(CoreMessageType::status, owner,
                   [&](const AnyMessage& m) { got.push_back("status1:" + senderOf(m)); });
  baby2->subscribe(CoreMessageType::status, owner,
                   [&](const AnyMessage& m) { got.push_back("status2:" + senderOf(m)); });
  // The discovery topic is used by group and baby1 but counts once. The other 40 are the status
  // topics of the two babies, 20 each.
  ASSERT_TRUE(runUntil([&] { return a->provider->confirmedTopics().size() == 41; }));

  group->unsubscribe(CoreMessageType::info, owner);  // baby1 still uses the discovery topic
  auto child = rawClient("child-unit");
  child->client->publish("quilo3/g1/s2/status/battery",
                         envelope("cam-2", "status", "battery", R"({"level":5,"state":"full"})"), 1);
  child->client->publish(kDiscovery, pong("cam-1", {}), 1);
  ASSERT_TRUE(runUntil([&] { return got.size() == 2; }));
  // Neither "status1" nor "group" may appear: the battery message belongs to s2, and group has
  // left the discovery topic.
  EXPECT_EQ(got, (std::vector<std::string>{"status2:cam-2", "baby1:cam-1"}));

  baby1->unsubscribe(CoreMessageType::info, owner);
  // With baby1 gone the discovery topic has no user left, so 41 becomes 40.
  ASSERT_TRUE(runUntil([&] { return a->provider->confirmedTopics().size() == 40; }));
  EXPECT_TRUE(logs->has(std::string("Unsubscribe from topic ") + kDiscovery));
}

// A monitored baby that switches child units leaves its rtc topic and takes it again at once.
TEST_F(MqttBrokerTest, ATopicLeftAndTakenAgainBeforeTheBrokerAnswersStaysSubscribed) {
  auto a = device();
  auto settings = settingsFor("dev-a");
  settings.subjectId = "s1";
  settings.role = DeviceRole::master;
  auto baby = Messenger::make(settings, a->provider);
  ASSERT_TRUE(runUntil([&] { return a->connected(); }));
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> got;
  auto record = [&](const AnyMessage& m) { got.push_back(senderOf(m)); };
  baby->subscribe(CoreMessageType::rtc, owner, record);
  const std::string topic = "quilo3/g1/rtc/dev-a";
  auto confirmed = [&] {
    const auto& t = a->provider->confirmedTopics();
    return std::find(t.begin(), t.end(), topic) != t.end();
  };
  ASSERT_TRUE(runUntil(confirmed));

  baby->unsubscribe(CoreMessageType::rtc, owner);
  // The loop does not run between the two calls, so the answer to the unsubscribe is still on its
  // way when the topic is requested again.
  baby->subscribe(CoreMessageType::rtc, owner, record);
  // Confirmed alone could still be the old state. The removal message shows that the late answer
  // was processed and did not take the new subscription with it.
  ASSERT_TRUE(runUntil([&] { return confirmed() && logs->count("Subscription removed for topic " + topic) == 1; }));
  auto child = rawClient("child-unit");
  child->client->publish(topic, envelope("cam-1", "rtc", "bye", "{}"), 1);
  EXPECT_TRUE(runUntil([&] { return got == std::vector<std::string>{"cam-1"}; }));
}

TEST_F(MqttBrokerTest, TwoInstancesSharingAClientIdSettle) {
  auto o = options(broker);
  o.reconnectDelay = 50ms;
  o.stableSession = 1s;
  o.takeoverDelayMax = 3s;
  auto first = device(o);
  auto second = device(o);
  first->provider->set(settingsFor("dev-a"));
  ASSERT_TRUE(runUntil([&] { return first->connected(); }));
  // MQTT allows one session per client identifier, so the broker closes the first connection when
  // the second one arrives. The first then reconnects and does the same in return.
  second->provider->set(settingsFor("dev-a"));  // the same client identifier
  // Without a back-off the two would take the session from each other hundreds of times a
  // second; with it one of them ends up waiting at the longest delay.
  ASSERT_TRUE(runUntil([&] { return first->provider->takeovers() >= 3 || second->provider->takeovers() >= 3; }, 30s));
  auto& waiting = first->provider->takeovers() >= 3 ? first : second;
  auto& holding = first->provider->takeovers() >= 3 ? second : first;
  // Settled: over two of its longest delays the waiting one tries at most once per delay (a slow
  // machine makes it try less, not more) and stays in its back-off.
  const int tries = waiting->connections;
  // A condition that never holds lets the loop run for the whole 6 seconds.
  runUntil([] { return false; }, 2 * o.takeoverDelayMax);
  EXPECT_LE(waiting->connections - tries, 3);
  EXPECT_GE(waiting->provider->takeovers(), 3);
  // An attempt by the waiting instance may just have pushed this one out, so it gets up to 10
  // seconds to return.
  EXPECT_TRUE(runUntil([&] { return holding->provider->clientStatus() == MqttConnectionState::connected; }, 10s));
}

TEST_F(MqttBrokerTest, HalfOpenLinkIsDetectedAndReconnected) {
  auto o = options(broker);
  // With no traffic, a missing ping answer is the sign of a dead link. An interval of 5 seconds
  // makes it show well within the 25 seconds allowed below.
  o.keepAliveSeconds = 5;
  auto a = device(o);
  a->provider->set(settingsFor("dev-a"));
  ASSERT_TRUE(runUntil([&] { return a->connected(); }));
  broker.pause();  // the socket stays open, nothing answers
  ASSERT_TRUE(runUntil([&] { return a->provider->clientStatus() != MqttConnectionState::connected; }, 25s));
  EXPECT_TRUE(logs->has("OnDisconnected client callback - Client disconnection"));
  broker.resume();
  const int before = a->connections;
  ASSERT_TRUE(runUntil([&] { return a->connections > before; }, 15s));
}

}  // namespace
}  // namespace quilo
