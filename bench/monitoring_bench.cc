// The status path of a monitoring session: four monitored babies, each child unit reporting
// its status once a second and its sound level ten times a second. One iteration is one second
// of that traffic (44 envelopes), parsed, dispatched and applied to the babies' observables,
// with a screen-like listener on each observable that changes. Also the heap taken by one
// monitored baby (its subject, messenger and observables, no media link).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "core/mqtt/mqtt_test_support.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "screens/monitoring/master_subject.h"
#include "service/logger/logger.h"
#include "support/fake_webrtc_engine.h"

using namespace quilo;

namespace {

constexpr int kBabies = 4;

MqttSettings settingsFor(int baby) {
  MqttSettings s;
  s.serverSettings = std::make_shared<MqttServerSettings>();
  s.deviceId = "z-station";
  s.groupId = "g1";
  s.subjectId = "baby-" + std::to_string(baby);
  s.role = DeviceRole::master;
  return s;
}

std::string envelope(const std::string& child, const std::string& subtype, const std::string& payload) {
  return spliceEnvelope(Message{child, 1700000000000, "status", subtype}.toJson(), payload);
}

struct Session {
  std::shared_ptr<test::FakeMqttProvider> provider = std::make_shared<test::FakeMqttProvider>();
  std::vector<std::shared_ptr<MasterSubject>> babies;
  std::vector<Subscription> screen;
  long heard = 0;

  Session() {
    setWebRtcEngineOverride(std::make_shared<test::FakeWebRtcEngine>());
    provider->state.set(MqttConnectionState::connected);
    for (int i = 0; i < kBabies; ++i) {
      auto baby = MasterSubject::create(nullptr, provider);
      baby->setSettings(settingsFor(i));
      screen.push_back(baby->audioLevelHistory().listen([this](const AudioLevelHistory&) { ++heard; }));
      screen.push_back(baby->batteryState().listen([this](const Battery&) { ++heard; }));
      screen.push_back(baby->activeState().listen([this](ActiveState) { ++heard; }));
      babies.push_back(baby);
    }
  }
  ~Session() {
    for (auto& b : babies) b->dispose();
    setWebRtcEngineOverride(nullptr);
  }
};

void BM_StatusSecondOfFourBabies(benchmark::State& state) {
  Logger::instance().resetForTesting(LoggerConfiguration{}, {});
  Session session;
  std::vector<std::pair<std::string, std::string>> second;
  const char* reports[] = {R"({"level":80,"state":"unplugged"})", R"({"activity":"inactive"})"};
  for (int i = 0; i < kBabies; ++i) {
    const auto base = "quilo3/g1/baby-" + std::to_string(i) + "/status/";
    const auto child = "child-" + std::to_string(i);
    second.push_back(
        {base + (i % 2 ? "state" : "battery"), envelope(child, i % 2 ? "state" : "battery", reports[i % 2])});
    for (int k = 0; k < 10; ++k) {
      second.push_back(
          {base + "audioLevel", envelope(child, "audioLevel", "{\"audioLevel\":-" + std::to_string(30 + k) + "}")});
    }
  }
  for (auto _ : state) {
    for (const auto& [topic, text] : second) session.provider->deliver(topic, text);
  }
  state.counters["envelopes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * second.size()), benchmark::Counter::kIsRate);
  // One iteration is one second of traffic: the time it takes is the share of a core it costs.
  state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(session.heard);
}
BENCHMARK(BM_StatusSecondOfFourBabies)->Unit(benchmark::kMicrosecond);

void BM_HeapPerMonitoredBaby(benchmark::State& state) {
  Logger::instance().resetForTesting(LoggerConfiguration{}, {});
  setWebRtcEngineOverride(std::make_shared<test::FakeWebRtcEngine>());
  auto provider = std::make_shared<test::FakeMqttProvider>();
  provider->state.set(MqttConnectionState::connected);
  constexpr int kCount = 100;
  double perBaby = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    std::vector<std::shared_ptr<MasterSubject>> babies;
    for (int i = 0; i < kCount; ++i) {
      babies.push_back(MasterSubject::create(nullptr, provider));
      babies.back()->setSettings(settingsFor(i));
    }
    perBaby = static_cast<double>(mallinfo2().uordblks - before) / kCount;
    for (auto& b : babies) b->dispose();
  }
  state.counters["bytes_per_baby"] = perBaby;
  setWebRtcEngineOverride(nullptr);
}
BENCHMARK(BM_HeapPerMonitoredBaby)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
