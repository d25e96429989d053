// The one broker connection of the process, as messengers see it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/observable.h"
#include "base/task.h"
#include "core/mqtt/mqtt_connection_state.h"
#include "core/mqtt/mqtt_settings.h"
#include "model/mqtt/message.h"

namespace quilo {

class MqttProvider {
 public:
  // Called for every received envelope with its topic and its "data" value (null when absent).
  using Receiver = std::function<void(const std::string& topic, const Message& envelope, const SharedJson& data)>;

  virtual ~MqttProvider() = default;

  // Keeps the connection when the settings are the same; otherwise replaces it.
  virtual void set(const MqttSettings& settings) = 0;
  // Registers a receiver held weakly through `owner`: once the owner is gone it is skipped.
  virtual void addObserver(std::weak_ptr<const void> owner, Receiver receiver) = 0;
  virtual Observable<MqttConnectionState> connectionState() const = 0;
  // Splices the payload into the envelope and publishes it with QoS 1. Throws
  // MqttDisconnectedException when the client has no session.
  virtual void publish(const std::string& topic, const Message& envelope,
                       const std::optional<std::string>& payload) = 0;

  // Topic use is counted per user: the broker-side subscription starts with the first user and
  // ends with the last. A topic claimed while disconnected is subscribed on the next connection;
  // a user that is gone no longer counts.
  virtual void subscribe(const std::string& topic, std::weak_ptr<const void> user) = 0;
  virtual void unsubscribe(const std::string& topic, const std::weak_ptr<const void>& user) = 0;
  // Topics whose subscription the broker acknowledged in this session.
  virtual const std::vector<std::string>& confirmedTopics() const = 0;

  virtual void disconnect() = 0;
  virtual Task<void> connect() = 0;
};

}  // namespace quilo
