// Topic brokers: per message type, which topics to subscribe, where an outgoing envelope goes,
// which received topics concern the messenger, and how an envelope becomes a typed message.
//
// Topics are checked against the group prefix and, for status, the subject: a monitored baby's
// messenger never takes another baby's (or another group's) messages, although all messengers
// share one client that receives every subscribed topic.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/mqtt/base_message.h"

namespace quilo {

class MessageBroker {
 public:
  explicit MessageBroker(std::string groupPrefix) : prefix_(std::move(groupPrefix)) {}
  virtual ~MessageBroker() = default;

  virtual CoreMessageType type() const = 0;
  virtual std::vector<std::string> allSubtopics() const = 0;
  virtual std::string sendTopic(const Message& envelope) const = 0;
  virtual bool isRelated(const std::string& topic) const = 0;
  // FormatException when the subtype or the time cannot be read.
  virtual AnyMessage parseMessage(const Message& envelope, const SharedJson& data) const = 0;

  const std::string& groupPrefix() const { return prefix_; }

 protected:
  bool startsWith(const std::string& topic, const std::string& head) const { return topic.rfind(head, 0) == 0; }
  std::string prefix_;
};

// A broker of one group-wide topic: "<group prefix>/<suffix>", sent and received alike.
class SingleTopicMessageBroker : public MessageBroker {
 public:
  SingleTopicMessageBroker(std::string groupPrefix, const std::string& suffix)
      : MessageBroker(std::move(groupPrefix)), topic_(prefix_ + "/" + suffix) {}
  std::vector<std::string> allSubtopics() const override { return {topic_}; }
  std::string sendTopic(const Message&) const override { return topic_; }
  bool isRelated(const std::string& topic) const override { return topic == topic_; }

 private:
  std::string topic_;
};

class InfoMessageBroker : public SingleTopicMessageBroker {
 public:
  explicit InfoMessageBroker(std::string groupPrefix)
      : SingleTopicMessageBroker(std::move(groupPrefix), "deviceDiscovery") {}
  CoreMessageType type() const override { return CoreMessageType::info; }
  AnyMessage parseMessage(const Message& envelope, const SharedJson& data) const override;
};

class PairingMessageBroker : public SingleTopicMessageBroker {
 public:
  explicit PairingMessageBroker(std::string groupPrefix)
      : SingleTopicMessageBroker(std::move(groupPrefix), "pairing") {}
  CoreMessageType type() const override { return CoreMessageType::pairing; }
  AnyMessage parseMessage(const Message& envelope, const SharedJson& data) const override;
};

// Subscribes this device's own rtc topic; the messenger appends the peer to the send topic.
class RtcMessageBroker : public MessageBroker {
 public:
  RtcMessageBroker(std::string groupPrefix, std::string ownDeviceId)
      : MessageBroker(std::move(groupPrefix)), ownDeviceId_(std::move(ownDeviceId)), base_(prefix_ + "/rtc/") {}
  CoreMessageType type() const override { return CoreMessageType::rtc; }
  std::vector<std::string> allSubtopics() const override { return {base_ + ownDeviceId_}; }
  std::string sendTopic(const Message&) const override { return prefix_ + "/rtc"; }
  bool isRelated(const std::string& topic) const override { return startsWith(topic, base_); }
  AnyMessage parseMessage(const Message& envelope, const SharedJson& data) const override;

 private:
  std::string ownDeviceId_;
  std::string base_;
};

class StatusMessageBroker : public MessageBroker {
 public:
  StatusMessageBroker(std::string groupPrefix, std::string subjectId)
      : MessageBroker(std::move(groupPrefix)),
        subjectId_(std::move(subjectId)),
        base_(prefix_ + "/" + subjectId_ + "/status/") {}
  CoreMessageType type() const override { return CoreMessageType::status; }
  std::vector<std::string> allSubtopics() const override;
  std::string sendTopic(const Message& envelope) const override { return base() + envelope.subtype; }
  bool isRelated(const std::string& topic) const override { return startsWith(topic, base()); }
  AnyMessage parseMessage(const Message& envelope, const SharedJson& data) const override;

 private:
  const std::string& base() const { return base_; }
  std::string subjectId_;
  std::string base_;
};

class ControlMessageBroker : public MessageBroker {
 public:
  ControlMessageBroker(std::string groupPrefix, std::optional<std::string> subjectId, std::optional<DeviceRole> role)
      : MessageBroker(std::move(groupPrefix)), subjectId_(std::move(subjectId)), role_(role), head_(prefix_ + "/") {}
  CoreMessageType type() const override { return CoreMessageType::control; }
  std::vector<std::string> allSubtopics() const override {
    return {prefix_ + "/control/callToMonitor", prefix_ + "/control/takeSnapshot"};
  }
  std::string sendTopic(const Message& envelope) const override {
    return subjectId_ ? prefix_ + "/" + *subjectId_ + "/control/" + envelope.subtype
                      : prefix_ + "/control/" + envelope.subtype;
  }
  bool isRelated(const std::string& topic) const override {
    return startsWith(topic, head_) && topic.find("/control/", head_.size() - 1) != std::string::npos;
  }
  AnyMessage parseMessage(const Message& envelope, const SharedJson& data) const override;
  std::optional<DeviceRole> role() const { return role_; }

 private:
  std::optional<std::string> subjectId_;
  std::optional<DeviceRole> role_;
  std::string head_;
};

// Makes the brokers of one messenger.
class BrokerFactory {
 public:
  static constexpr const char* kPrefix = "quilo3";

  // Discovery and pairing: the group and this device.
  static BrokerFactory forGroup(std::string groupId, std::string ownDeviceId) {
    return BrokerFactory(std::move(groupId), std::nullopt, std::nullopt, std::move(ownDeviceId));
  }
  // A monitored baby: its subject, role "master".
  static BrokerFactory forSubject(std::string groupId, std::string subjectId, std::string ownDeviceId) {
    return BrokerFactory(std::move(groupId), std::move(subjectId), DeviceRole::master, std::move(ownDeviceId));
  }

  std::string getGroupPrefix() const { return std::string(kPrefix) + "/" + groupId_; }
  // No broker for status without a subject.
  std::unique_ptr<MessageBroker> createBroker(CoreMessageType type) const;

 private:
  BrokerFactory(std::string groupId, std::optional<std::string> subjectId, std::optional<DeviceRole> role,
                std::string ownDeviceId)
      : groupId_(std::move(groupId)),
        subjectId_(std::move(subjectId)),
        role_(role),
        ownDeviceId_(std::move(ownDeviceId)) {}

  std::string groupId_;
  std::optional<std::string> subjectId_;
  std::optional<DeviceRole> role_;
  std::string ownDeviceId_;
};

}  // namespace quilo
