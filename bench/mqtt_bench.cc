// Broker message handling: envelope parse plus dispatch through the messengers of a busy parent
// station (one discovery messenger and 8 monitored babies), next to parsing alone with
// nlohmann-json; and publish-to-receive latency through a local mosquitto over TLS.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "../tests/support/mosquitto.h"
#include "core/mqtt/messenger.h"
#include "core/mqtt/mqtt_provider_impl.h"
#include "model/mqtt/subtypes/status_data.h"
#include "service/logger/logger.h"

using namespace quilo;

namespace {

// A connection that only routes: what a received envelope costs after the socket.
class RoutingProvider : public MqttProvider {
 public:
  void set(const MqttSettings&) override {}
  // The owner is held weakly: registering does not keep it alive, and receive skips the entry once
  // it has expired. Entries are not removed from the list.
  void addObserver(std::weak_ptr<const void> owner, Receiver receiver) override {
    observers_.push_back({std::move(owner), std::move(receiver)});
  }
  Observable<MqttConnectionState> connectionState() const override { return state_; }
  // Dropping what the messengers send keeps outgoing work out of the figures; only the receive
  // path is measured.
  void publish(const std::string&, const Message&, const std::optional<std::string>&) override {}
  void subscribe(const std::string&, std::weak_ptr<const void>) override {}
  void unsubscribe(const std::string&, const std::weak_ptr<const void>&) override {}
  const std::vector<std::string>& confirmedTopics() const override { return confirmed_; }
  void disconnect() override {}
  Task<void> connect() override { co_return; }

  // The provider's receive step without its log line.
  void receive(const std::string& topic, const std::string& text) {
    // The envelope is parsed once and the result is shared by all receivers, so a message costs
    // one parse plus one call for each live observer.
    const ReceivedEnvelope received = parseEnvelope(text);
    for (const auto& [owner, receiver] : observers_) {
      if (!owner.expired()) receiver(topic, received.envelope, received.data);
    }
  }

 private:
  // Connected from construction, so a messenger built on this provider finds a live connection
  // without connect being called.
  Observable<MqttConnectionState> state_{MqttConnectionState::connected};
  std::vector<std::pair<std::weak_ptr<const void>, Receiver>> observers_;
  std::vector<std::string> confirmed_;
};

// Without a subject the role and subject keep their defaults, which gives the discovery messenger
// its settings; with one, the settings are those of a parent monitoring that baby.
MqttSettings settingsFor(std::optional<std::string> subject) {
  MqttSettings s;
  s.deviceId = "parent-0001";
  s.groupId = "group-42";
  s.appVersion = "1.0.0";
  if (subject) {
    s.subjectId = subject;
    s.role = DeviceRole::master;
  }
  return s;
}

// Status reports of the babies and discovery traffic, as a child unit writes them.
struct Traffic {
  // Pairs of topic and envelope text, built in full before timing starts so that the loops only
  // read them.
  std::vector<std::pair<std::string, std::string>> messages;
  Traffic() {
    const std::string statusKinds[] = {"audioLevel", "battery", "state", "connectivity"};
    // Subject and kind both follow from i, so a subject repeats one kind: i = 5 and i = 13 both
    // give subject-5 with battery. Each kind makes up 16 of the 64 messages.
    for (int i = 0; i < 64; ++i) {
      const std::string subject = "subject-" + std::to_string(i % 8);
      const std::string& kind = statusKinds[i % 4];
      std::string data = kind == "audioLevel" ? R"({"audioLevel":37})"
                         : kind == "battery"  ? R"({"level":81,"state":"charging"})"
                         : kind == "state"    ? R"({"activity":"inactive"})"
                                              : R"({"type":"wifi"})";
      messages.emplace_back(
          "quilo3/group-42/" + subject + "/status/" + kind,
          spliceEnvelope(Message{"child-" + std::to_string(i % 8), 1765700000000 + i, "status", kind}.toJson(), data));
    }
    // Eight discovery replies join the 64 status reports, so one message in nine is discovery.
    // They share a group topic with no subject in it.
    for (int i = 0; i < 8; ++i) {
      const DiscoveryDeviceData pong{.version = "3.4.1",
                                     .platform = "android",
                                     .role = DeviceRole::slave,
                                     .subjectIds = {"subject-" + std::to_string(i)},
                                     .deviceName = "Pixel 7",
                                     .appState = AppState::foreground,
                                     .coreVersion = "2.1"};
      messages.emplace_back(
          "quilo3/group-42/deviceDiscovery",
          spliceEnvelope(Message{"child-" + std::to_string(i), 1765700000000, "info", "pong"}.toJson(), pong.toJson()));
    }
  }
};

}  // namespace

// The baseline for the dispatch benchmark below: the same texts in the same order, parsed into a
// full JSON tree with no provider or messenger involved.
static void BM_MqttEnvelopeParseOnly(benchmark::State& state) {
  Traffic traffic;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& text = traffic.messages[i++ % traffic.messages.size()].second;
    auto j = nlohmann::json::parse(text);
    // The tree is otherwise unused; this stops the compiler from dropping the work that built it.
    benchmark::DoNotOptimize(j);
  }
  state.counters["msgs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MqttEnvelopeParseOnly);

static void BM_MqttEnvelopeParseAndDispatch9Messengers(benchmark::State& state) {
  auto provider = std::make_shared<RoutingProvider>();
  // A single token serves as owner of all the subscriptions and is held until the benchmark ends,
  // so none of them loses its owner during the timed loop.
  auto owner = std::make_shared<int>(0);
  std::vector<std::shared_ptr<Messenger>> messengers;
  std::int64_t handled = 0;
  messengers.push_back(Messenger::make(settingsFor(std::nullopt), provider));
  messengers.back()->subscribe(CoreMessageType::info, owner, [&handled](const AnyMessage&) { ++handled; });
  for (int i = 0; i < 8; ++i) {
    messengers.push_back(Messenger::make(settingsFor("subject-" + std::to_string(i)), provider));
    // Each baby reads its status payloads and follows discovery, as a monitored baby does.
    messengers.back()->subscribe(CoreMessageType::status, owner, [&handled](const AnyMessage& m) {
      // std::get throws if the variant holds another type, so this relies on a status subscription
      // delivering nothing but StatusMessage.
      const auto& status = std::get<StatusMessage>(m);
      // Only battery payloads are decoded into their own type, 16 of the 72 messages in a cycle;
      // the other status kinds are just counted.
      if (status.subtype() == StatusMessageSubtype::battery)
        benchmark::DoNotOptimize(BatteryData::fromMap(status.data()));
      ++handled;
    });
    messengers.back()->subscribe(CoreMessageType::info, owner, [&handled](const AnyMessage&) { ++handled; });
  }
  Traffic traffic;
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps, so message 72 is the first one again. Binding by reference keeps string
    // copies out of the measured time.
    const auto& [topic, text] = traffic.messages[i++ % traffic.messages.size()];
    provider->receive(topic, text);
  }
  benchmark::DoNotOptimize(handled);
  state.counters["msgs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MqttEnvelopeParseAndDispatch9Messengers);

// One status report published by a messenger and received back by it through the broker:
// the whole path (envelope, byte encoding, TLS, broker, decoding, dispatch), one at a time.
static void BM_MqttPublishToReceiveLatency(benchmark::State& state) {
  // An empty service list keeps log output out of the latency; the default services are put back
  // at the end for whatever runs next in this process.
  Logger::instance().resetForTesting(LoggerConfiguration{}, {});
  // Declared before the provider, so it is destroyed after it and the broker outlives its client.
  test::MosquittoBroker broker;
  auto options = MqttProviderOptions::defaults();
  options.extraCaFile = broker.caFile();
  auto provider = MqttProviderImpl::create(std::make_shared<ManualNetworkConnectivity>(), options);
  auto settings = settingsFor("subject-0");
  settings.serverSettings = std::make_shared<const MqttServerSettings>(
      MqttServerSettings{MqttBrokerServer{"127.0.0.1", broker.port(), test::MosquittoBroker::kUser,
                                          std::string(test::MosquittoBroker::kPassword)},
                         "bench broker"});
  auto messenger = Messenger::make(settings, provider);
  // TRUE makes the call block until an event source is ready, so the waiting loops sleep between
  // events instead of spinning.
  auto iterate = [] { g_main_context_iteration(nullptr, TRUE); };
  while (provider->connectionState().value() != MqttConnectionState::connected) iterate();
  auto owner = std::make_shared<int>(0);
  int received = 0;
  // MQTT passes a message only to subscriptions already in place at the broker, so the loop below
  // waits for at least 20 confirmed topics before anything is published.
  messenger->subscribe(CoreMessageType::status, owner, [&received](const AnyMessage&) { ++received; });
  while (provider->confirmedTopics().size() < 20) iterate();

  std::vector<double> micros;
  for (auto _ : state) {
    // Taken before publishing, so the wait below ends at the first status that arrives afterwards.
    // The next report goes out only then, which keeps queueing out of the latency.
    const int before = received;
    const auto start = std::chrono::steady_clock::now();
    messenger->publish(
        StatusMessage::outgoing(StatusMessageSubtype::audioLevel, "parent-0001", AudioLevelData{.audioLevel = 5}));
    while (received == before) iterate();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  // Sorting lets both figures be read by position: with 2000 samples the median is index 1000 and
  // the 99th percentile index 1980, the twentieth largest.
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  provider->disconnect();
  Logger::instance().resetForTesting(LoggerConfiguration{}, makeDefaultLoggerServices());
}
// A fixed count gives the percentiles a known sample size and spares the library's trial runs,
// each of which would start a broker and connect again.
BENCHMARK(BM_MqttPublishToReceiveLatency)->Iterations(2000)->Unit(benchmark::kMicrosecond);
