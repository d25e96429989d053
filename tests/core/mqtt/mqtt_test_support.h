// Test helpers for the messaging layer: a log recorder and a broker connection fake that
// records what messengers ask of it and delivers texts as if they came from the broker.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/mqtt/mqtt_provider.h"
#include "model/mqtt/message.h"
#include "service/logger/logger.h"

namespace quilo::test {

// Records every log line while it lives; restores the default outputs afterwards.
class LogRecorder : public LoggerService {
 public:
  static std::shared_ptr<LogRecorder> install() {
    auto recorder = std::make_shared<LogRecorder>();
    Logger::instance().resetForTesting(LoggerConfiguration{}, {recorder});
    return recorder;
  }
  static void uninstall() { Logger::instance().resetForTesting(LoggerConfiguration{}, makeDefaultLoggerServices()); }

  void log(const LogEntity& entry) override {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  // Lines whose text starts with `prefix`.
  int count(const std::string& prefix) {
    Logger::instance().flush();
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                          [&](const LogEntity& e) { return e.message.rfind(prefix, 0) == 0; }));
  }
  bool has(const std::string& prefix) { return count(prefix) > 0; }
  std::vector<std::string> lines(const std::string& prefix) {
    Logger::instance().flush();
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_) {
      if (e.message.rfind(prefix, 0) == 0) out.push_back(e.message);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<LogEntity> entries_;
};

class FakeMqttProvider : public MqttProvider {
 public:
  struct Published {
    std::string topic;
    std::string text;  // the spliced envelope
  };

  void set(const MqttSettings& settings) override { settingsSet.push_back(settings); }
  void addObserver(std::weak_ptr<const void> owner, Receiver receiver) override {
    observers.push_back({std::move(owner), std::move(receiver)});
  }
  Observable<MqttConnectionState> connectionState() const override { return state; }
  void publish(const std::string& topic, const Message& envelope, const std::optional<std::string>& payload) override {
    published.push_back({topic, spliceEnvelope(envelope.toJson(), payload)});
  }
  void subscribe(const std::string& topic, std::weak_ptr<const void>) override { subscribed.push_back(topic); }
  void unsubscribe(const std::string& topic, const std::weak_ptr<const void>&) override {
    unsubscribed.push_back(topic);
  }
  const std::vector<std::string>& confirmedTopics() const override { return confirmed; }
  void disconnect() override { state.set(MqttConnectionState::disconnected); }
  Task<void> connect() override {
    state.set(MqttConnectionState::connected);
    co_return;
  }

  // Hands a received text to every live observer; errors reach the caller.
  void deliver(const std::string& topic, const std::string& text) {
    const auto received = parseEnvelope(text);  // errors reach the caller
    for (auto& [owner, receiver] : observers) {
      if (owner.lock()) receiver(topic, received.envelope, received.data);
    }
  }

  Observable<MqttConnectionState> state;
  std::vector<MqttSettings> settingsSet;
  std::vector<std::pair<std::weak_ptr<const void>, Receiver>> observers;
  std::vector<Published> published;
  std::vector<std::string> subscribed;
  std::vector<std::string> unsubscribed;
  std::vector<std::string> confirmed;
};

}  // namespace quilo::test
