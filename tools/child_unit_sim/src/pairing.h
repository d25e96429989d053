// Pairing as a child unit does it: produce a code at the backend and answer the requests that
// arrive on the code group's pairing topic, or consume another device's code and ask on that
// topic every 2 s until answered. Events on stdout tell the test how far it got.
#pragma once

#include "backend_client.h"
#include "wire.h"

#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sim {

class Pairing {
 public:
  enum class Answer { accept, decline, ask };

  struct Config {
    std::string deviceName;
    std::string ownId;  // sender of the pairing messages
    Answer answer = Answer::accept;
  };
  struct Link {
    std::function<int(const std::string& topic)> subscribe;
    std::function<void(const std::string& topic, const std::string& subtype, const std::optional<std::string>& payload)>
        publish;
    // Pairing finished: the group the unit now belongs to and its backend identifier.
    std::function<void(const std::string& group, const std::string& deviceUuid)> paired;
  };

  Pairing(Config config, std::unique_ptr<BackendClient> backend, Link link);
  ~Pairing();

  // Registers this unit at the backend (once), then asks for a code and waits for requests.
  void produce();
  // Registers (once), consumes the code and asks until the producer answers.
  void consume(const std::string& code);
  // The user's answer to the pending request (with Answer::ask).
  void answer(bool accept);

  // Whether the topic is the pairing topic joined.
  bool handles(const std::string& topic) const { return topic_ && topic == *topic_; }
  const std::optional<std::string>& topic() const { return topic_; }
  void onMessage(const Envelope& env);

 private:
  enum class Role { none, producer, consumer };
  void registered(std::function<void()> then);
  void join(const nlohmann::json& codeResponse, Role role);
  void sendRequest();
  void sendResponse(bool accepted);
  void stopRequests();
  void finish();
  OrderedJson announcement() const;

  Config config_;
  std::unique_ptr<BackendClient> backend_;
  Link link_;
  std::optional<std::string> deviceUuid_;
  Role role_ = Role::none;
  std::optional<std::string> topic_;
  std::string group_;
  bool requestPending_ = false;
  bool answered_ = false;
  guint requestTimer_ = 0;
};

}  // namespace sim
