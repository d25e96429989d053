/*
 * Checks which topics a messenger uses for each message type, and how messages travel out and in.
 * Settings without a subject give a messenger for the whole group, settings with one give a
 * messenger for that subject. Several of them share one fake provider, which hands each delivered
 * text to every live observer, so each messenger has to pick out its own messages. Subscriptions
 * hang on an owner object and end with it. Publishing needs the connected state, which the tests
 * set on the provider themselves.
 */
#include <gtest/gtest.h>

#include "core/mqtt/messenger.h"
#include "core/mqtt/mqtt_test_support.h"
#include "model/mqtt/subtypes/control_data.h"

namespace quilo {
namespace {

using test::FakeMqttProvider;
using test::LogRecorder;

// Leaves the subject unset, which is what makes a group messenger.
MqttSettings groupSettings(std::string group = "g1") {
  MqttSettings s;
  s.deviceId = "me";
  s.groupId = std::move(group);
  s.appVersion = "1.0.0";
  return s;
}

// Same device and group as groupSettings(), so the two kinds of messenger differ in subject and
// role alone.
MqttSettings subjectSettings(std::string subject) {
  auto s = groupSettings();
  s.subjectId = std::move(subject);
  s.role = DeviceRole::master;
  return s;
}

// Text of a message as received from a peer. Empty data means that the envelope gets no "data"
// field at all.
std::string envelope(const std::string& type, const std::string& subtype, const std::string& data = "",
                     const std::string& sender = "peer") {
  // The time is in milliseconds since the epoch; the routing test reads the 1000 back.
  Message m{sender, 1000, type, subtype};
  return spliceEnvelope(m.toJson(), data.empty() ? std::nullopt : std::optional(data));
}

class MessengerTest : public ::testing::Test {
 protected:
  // A new recorder for each test, so counts of log lines start at zero.
  void SetUp() override { logs = LogRecorder::install(); }
  void TearDown() override { LogRecorder::uninstall(); }

  std::shared_ptr<FakeMqttProvider> provider = std::make_shared<FakeMqttProvider>();
  std::shared_ptr<LogRecorder> logs;
  // Stands for a subscriber: its lifetime matters, not its value.
  std::shared_ptr<int> owner = std::make_shared<int>(0);
};

TEST_F(MessengerTest, TopicSchemeOfGroupAndSubjectMessengers) {
  auto group = Messenger::make(groupSettings(), provider);
  EXPECT_EQ(provider->settingsSet.size(), 1u);
  // A type without topics has no broker, so callers have to expect null here.
  EXPECT_EQ(group->broker(CoreMessageType::status), nullptr);
  EXPECT_EQ(group->broker(CoreMessageType::info)->allSubtopics(),
            std::vector<std::string>{"quilo3/g1/deviceDiscovery"});
  EXPECT_EQ(group->broker(CoreMessageType::pairing)->allSubtopics(), std::vector<std::string>{"quilo3/g1/pairing"});
  // Ends with the device's own id because this is the receiving side; a message to a peer goes to
  // the topic with the peer's id, as the publishing test shows.
  EXPECT_EQ(group->broker(CoreMessageType::rtc)->allSubtopics(), std::vector<std::string>{"quilo3/g1/rtc/me"});
  EXPECT_EQ(group->broker(CoreMessageType::control)->allSubtopics(),
            (std::vector<std::string>{"quilo3/g1/control/callToMonitor", "quilo3/g1/control/takeSnapshot"}));

  auto baby = Messenger::make(subjectSettings("s1"), provider);
  const auto statusTopics = baby->broker(CoreMessageType::status)->allSubtopics();
  ASSERT_EQ(statusTopics.size(), 20u);
  EXPECT_EQ(statusTopics.front(), "quilo3/g1/s1/status/state");
  EXPECT_EQ(statusTopics.back(), "quilo3/g1/s1/status/playback");
  // Together with the first and last entry this pins the order, so a status subtype added or moved
  // in the enum needs new numbers here.
  EXPECT_EQ(statusTopics[6], "quilo3/g1/s1/status/battery");

  // A group messenger has nothing to subscribe for status.
  group->subscribe(CoreMessageType::status, owner, [](const AnyMessage&) {});
  EXPECT_TRUE(provider->subscribed.empty());
  baby->subscribe(CoreMessageType::status, owner, [](const AnyMessage&) {});
  // This test never sets the connected state, so topics are handed to the provider without waiting
  // for it. The list equals the subject's topics exactly, as the group's call added none.
  EXPECT_EQ(provider->subscribed, statusTopics);
}

TEST_F(MessengerTest, PublishesOnTheSendTopicsOnlyWhenConnected) {
  auto group = Messenger::make(groupSettings(), provider);
  auto baby = Messenger::make(subjectSettings("s1"), provider);
  const auto call = ControlMessage::outgoing(ControlMessageSubtype::callToMonitor, "me",
                                             CallToMonitorData{.subjectId = "s1", .deviceId = "cam"});

  // Not connected: the message is dropped with a log line, and the caller learns of it from the
  // return value.
  EXPECT_FALSE(group->publish(call));
  EXPECT_TRUE(provider->published.empty());
  EXPECT_EQ(logs->count("Mqtt not in connected state, message cannot be sent"), 1);

  provider->state.set(MqttConnectionState::connected);
  EXPECT_TRUE(group->publish(call));
  // The subject's control topics carry the subject id and end with the subtype.
  EXPECT_TRUE(baby->publish(ControlMessage::outgoing(ControlMessageSubtype::video, "me", EnableData{.enable = true})));
  // The second argument is the receiving device, whose id ends the topic.
  EXPECT_TRUE(baby->publishPeerMessage(RtcMessage::outgoing(RtcMessageSubtype::sdp, "me"), "cam"));
  EXPECT_TRUE(group->publish(InfoMessage::outgoing(InfoMessageSubtype::ping, "me")));
  EXPECT_TRUE(group->publish(PairingMessage::make(PairingMessageSubtype::responseack, nullptr, "me")));
  // A group messenger has no status broker: nothing is sent.
  EXPECT_FALSE(group->publish(StatusMessage::outgoing(StatusMessageSubtype::battery, "me")));

  // Five accepted messages. The call refused before connecting was not queued, or there would be
  // six.
  ASSERT_EQ(provider->published.size(), 5u);
  EXPECT_EQ(provider->published[0].topic, "quilo3/g1/control/callToMonitor");
  // Compares the start of the raw text, since the order of the keys counts: the payload comes
  // before the sender.
  EXPECT_TRUE(provider->published[0].text.starts_with(R"({"data":{"subjectId":"s1","deviceId":"cam"},"sender":"me",)"));
  EXPECT_EQ(provider->published[1].topic, "quilo3/g1/s1/control/video");
  EXPECT_EQ(provider->published[2].topic, "quilo3/g1/rtc/cam");
  // Without a payload the field is left out, not written as null.
  EXPECT_EQ(provider->published[2].text.find("data"), std::string::npos);
  EXPECT_EQ(provider->published[3].topic, "quilo3/g1/deviceDiscovery");
  EXPECT_EQ(provider->published[4].topic, "quilo3/g1/pairing");
}

TEST_F(MessengerTest, RoutesReceivedMessagesByTypeTopicAndSubject) {
  provider->state.set(MqttConnectionState::connected);
  auto group = Messenger::make(groupSettings(), provider);
  auto baby1 = Messenger::make(subjectSettings("s1"), provider);
  auto baby2 = Messenger::make(subjectSettings("s2"), provider);
  std::vector<std::string> seen;
  // Each entry reads "who:type:sender". The name is copied into the inner callback because the
  // parameter is gone when messages arrive.
  auto record = [&seen](std::string who) {
    return [&seen, who](const AnyMessage& m) {
      seen.push_back(who + ":" + std::string(name(typeOf(m))) + ":" + senderOf(m));
    };
  };
  // An owner of its own, so that it can be released further down without ending the other
  // subscriptions.
  auto other = std::make_shared<int>(1);
  group->subscribe(CoreMessageType::info, owner, record("group"));
  baby1->subscribe(CoreMessageType::status, owner, record("baby1"));
  baby1->subscribe(CoreMessageType::info, owner, record("baby1"));
  baby2->subscribe(CoreMessageType::status, other, record("baby2"));

  // The subtype in capitals is still recognized.
  provider->deliver("quilo3/g1/s2/status/battery",
                    envelope("status", "BATTERY", R"({"level":1,"state":"full"})", "cam2"));
  provider->deliver("quilo3/g1/deviceDiscovery", envelope("info", "pong", "", "cam1"));
  provider->deliver("quilo3/g2/deviceDiscovery", envelope("info", "pong", "", "stranger"));  // another group
  provider->deliver("quilo3/g1/s1/status/state", envelope("status", "state", R"({"activity":"active"})", "cam1"));
  // Four deliveries, four entries: one for s2's status, two for the pong, which both subscribers
  // of info get in the order their messengers were made, none for the other group, one for s1's
  // status.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"baby2:status:cam2", "group:info:cam1", "baby1:info:cam1", "baby1:status:cam1"}));

  // A subscriber that is gone is skipped; an unknown type or subtype is an error.
  seen.clear();
  // Drops the last shared pointer; the messenger itself stays alive and must skip the expired
  // subscriber.
  other.reset();
  provider->deliver("quilo3/g1/s2/status/torch", envelope("status", "torch", R"({"value":1})"));
  EXPECT_TRUE(seen.empty());
  EXPECT_THROW(provider->deliver("quilo3/g1/deviceDiscovery", envelope("chat", "ping")), FormatException);
  EXPECT_THROW(provider->deliver("quilo3/g1/deviceDiscovery", envelope("info", "hello")), FormatException);

  // The typed message carries what was received.
  std::optional<AnyMessage> last;
  group->subscribe(CoreMessageType::control, owner, [&last](const AnyMessage& m) { last = m; });
  provider->deliver("quilo3/g1/control/callToMonitor",
                    envelope("control", "callToMonitor", R"({"subjectId":"s","deviceId":"me"})"));
  ASSERT_TRUE(last);
  // std::get throws if the message were of another type, so this line checks the variant as well.
  const auto& control = std::get<ControlMessage>(*last);
  EXPECT_EQ(control.subtype(), ControlMessageSubtype::callToMonitor);
  EXPECT_EQ(control.data()["deviceId"], "me");
  EXPECT_EQ(control.time().time_since_epoch(), std::chrono::milliseconds(1000));
}

TEST_F(MessengerTest, UnsubscribeReleasesTopicsWhenTheTypeHasNoSubscriberLeft) {
  provider->state.set(MqttConnectionState::connected);
  auto group = Messenger::make(groupSettings(), provider);
  auto second = std::make_shared<int>(2);
  group->subscribe(CoreMessageType::info, owner, [](const AnyMessage&) {});
  group->subscribe(CoreMessageType::info, second, [](const AnyMessage&) {});
  // The second subscriber still needs the topic, so it is kept.
  group->unsubscribe(CoreMessageType::info, owner);
  EXPECT_TRUE(provider->unsubscribed.empty());
  group->unsubscribe(CoreMessageType::info, second);
  EXPECT_EQ(provider->unsubscribed, std::vector<std::string>{"quilo3/g1/deviceDiscovery"});

  provider->unsubscribed.clear();
  group->unsubscribeFromAll();
  // Covers each type that has a broker, also those nobody subscribed to and the discovery topic
  // released above. Status is absent, as a group messenger has no broker for it.
  EXPECT_EQ(provider->unsubscribed, (std::vector<std::string>{"quilo3/g1/rtc/me", "quilo3/g1/control/callToMonitor",
                                                              "quilo3/g1/control/takeSnapshot",
                                                              "quilo3/g1/deviceDiscovery", "quilo3/g1/pairing"}));
}

}  // namespace
}  // namespace quilo
