/*
 * Checks the MQTT message format in both directions. On the way out a typed message becomes a
 * Message, and spliceEnvelope adds the payload to its four-key text. On the way in parseEnvelope
 * splits the text into envelope and data, from which a typed message is built again. Other tests
 * cover the enum names that stand for types and subtypes in the text, and the pairing test at the
 * end runs the whole path once.
 */
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "model/mqtt/base_message.h"
#include "model/mqtt/message.h"

namespace quilo {
namespace {

using nlohmann::json;

TEST(MqttEnvelope, WritesKeysInWireOrderAndSplicesThePayloadUnchanged) {
  const Message m{"dev-1", 1700000000123, "info", "ping"};
  EXPECT_EQ(m.toJson(), R"({"sender":"dev-1","timestamp":1700000000123,"type":"info","subtype":"ping"})");
  // Without a payload no data key is written at all, not even one with null.
  EXPECT_EQ(spliceEnvelope(m.toJson(), std::nullopt), m.toJson());
  // The payload goes in as it is (no re-encoding, its own braces untouched), as the first key.
  EXPECT_EQ(
      spliceEnvelope(m.toJson(), std::string(R"({"b":1, "a":{"x":[]}})")),
      R"({"data":{"b":1, "a":{"x":[]}},"sender":"dev-1","timestamp":1700000000123,"type":"info","subtype":"ping"})");
  // The payload has to be JSON text already: the quotes around the word are part of the argument,
  // since nothing adds them.
  EXPECT_EQ(spliceEnvelope(m.toJson(), std::string(R"("unimplemented")")),
            R"({"data":"unimplemented","sender":"dev-1","timestamp":1700000000123,"type":"info","subtype":"ping"})");
}

TEST(MqttEnvelope, ReadsTheFourKeysAndTheDataApart) {
  // The keys arrive in another order than the written one, and the unknown "extra" is ignored.
  auto received =
      parseEnvelope(R"({"extra":true,"subtype":"pong","type":"info","timestamp":5,"sender":"d","data":{"k":1}})");
  EXPECT_EQ(received.envelope, (Message{"d", 5, "info", "pong"}));
  EXPECT_EQ(*received.data, json({{"k", 1}}));
  // A missing data key and an explicit null both end up as a JSON null, so a receiver cannot tell
  // them apart.
  EXPECT_TRUE(parseEnvelope(R"({"sender":"d","timestamp":5,"type":"info","subtype":"pong"})").data->is_null());
  EXPECT_TRUE(
      parseEnvelope(R"({"data":null,"sender":"d","timestamp":5,"type":"info","subtype":"pong"})").data->is_null());
}

TEST(MqttEnvelope, RejectsBadEnvelopes) {
  // From the fourth entry on, each text breaks a single rule, so no other mistake can cause its
  // exception. 5e3 is whole in value, but the parser stores it as floating-point, like 5.5.
  const char* bad[] = {
      "not json",
      "[1,2]",
      R"("text")",
      R"({"timestamp":5,"type":"info","subtype":"pong"})",                 // no sender
      R"({"sender":"","timestamp":5,"type":"info","subtype":"pong"})",     // empty sender
      R"({"sender":"d","type":"info","subtype":"pong"})",                  // no timestamp
      R"({"sender":"d","timestamp":5.5,"type":"info","subtype":"pong"})",  // real
      R"({"sender":"d","timestamp":5e3,"type":"info","subtype":"pong"})",  // real with exponent
      R"({"sender":"d","timestamp":"5","type":"info","subtype":"pong"})",
      R"({"sender":"d","timestamp":5,"type":null,"subtype":"pong"})",
      R"({"sender":"d","timestamp":5,"type":"info","subtype":""})",
      R"({"sender":7,"timestamp":5,"type":"info","subtype":"pong"})",
  };
  for (const char* text : bad) EXPECT_THROW(parseEnvelope(text), FormatException) << text;
}

TEST(MqttEnvelope, TimeOutOfRangeIsAnError) {
  EXPECT_EQ((Message{"d", 1500, "info", "ping"}).time().time_since_epoch(), std::chrono::milliseconds(1500));
  EXPECT_THROW((Message{"d", 8'640'000'000'000'001, "info", "ping"}).time(), FormatException);
}

TEST(MqttMessageTypes, NamesIgnoreCaseAndUnknownNamesFail) {
  EXPECT_EQ(fromName<InfoMessageSubtype>("PONG"), InfoMessageSubtype::pong);
  EXPECT_EQ(fromName<CoreMessageType>("Status"), CoreMessageType::status);
  EXPECT_EQ(fromName<ControlMessageSubtype>("calltomonitor"), ControlMessageSubtype::callToMonitor);
  EXPECT_THROW(fromName<CoreMessageType>("chat"), FormatException);
  EXPECT_EQ(name(StatusMessageSubtype::motionDetectionSettings), "motionDetectionSettings");
  EXPECT_EQ(name(PairingMessageSubtype::responseack), "responseack");
  // The sizes are fixed here on purpose of the check: a subtype added or removed means changing
  // the number too.
  EXPECT_EQ(allValues<StatusMessageSubtype>().size(), 20u);
  EXPECT_EQ(allValues<ControlMessageSubtype>().size(), 17u);
  // Roles and app states are read exactly.
  EXPECT_EQ(fromExactName<DeviceRole>("slave"), DeviceRole::slave);
  EXPECT_THROW(fromExactName<DeviceRole>("parent"), FormatException);
}

TEST(MqttBaseMessage, EnvelopeDropsTheFractionOfAMillisecond) {
  // In microseconds. Cut to milliseconds this is 1'700'000'000'123; rounding the remaining 999
  // would give 124 at the end.
  const auto time = MessageTime(std::chrono::microseconds(1'700'000'000'123'999));
  const RtcMessage m(RtcMessageSubtype::addIce, "me", time);
  EXPECT_EQ(m.toMessage(), (Message{"me", 1'700'000'000'123, "rtc", "addIce"}));
  EXPECT_EQ(m.type(), CoreMessageType::rtc);
}

TEST(MqttBaseMessage, JsonGivesTheObjectOrNothing) {
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(*InfoMessage(InfoMessageSubtype::pong, "d", now, std::nullopt, json{{"a", 1}}).json(), json({{"a", 1}}));
  // The payload here is a JSON string whose text is an object; json() parses that text a second
  // time.
  EXPECT_EQ(*InfoMessage(InfoMessageSubtype::pong, "d", now, std::nullopt, json(R"({"a":2})")).json(),
            json({{"a", 2}}));
  EXPECT_FALSE(InfoMessage(InfoMessageSubtype::pong, "d", now).json());
  // An array given directly counts as no object and yields nothing, while the text "[1]" in the
  // next line, once parsed, is an error.
  EXPECT_FALSE(InfoMessage(InfoMessageSubtype::pong, "d", now, std::nullopt, json::array()).json());
  EXPECT_THROW(InfoMessage(InfoMessageSubtype::pong, "d", now, std::nullopt, json("[1]")).json(), FormatException);
  EXPECT_EQ(*InfoMessage::outgoing(InfoMessageSubtype::ping, "d", std::string(R"({"b":true})")).json(),
            json({{"b", true}}));
}

TEST(MqttBaseMessage, PingPongDataOnlyForDiscoverySubtypes) {
  const auto now = std::chrono::system_clock::now();
  const json announcement = {
      {"version", "2"}, {"platform", "ios"}, {"role", "slave"}, {"subjectIds", {"s1"}}, {"deviceName", "Cot"}};
  auto data = InfoMessage(InfoMessageSubtype::pong, "d", now, std::nullopt, announcement).getPingPongData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->subjectIds, std::vector<std::string>{"s1"});
  // The same payload as above, so the subtype alone decides that there is no result.
  EXPECT_FALSE(InfoMessage(InfoMessageSubtype::snapshot, "d", now, std::nullopt, announcement).getPingPongData());
  // An absent payload reads as {} and fails on the required keys.
  EXPECT_THROW(InfoMessage(InfoMessageSubtype::ping, "d", now).getPingPongData(), FormatException);
}

TEST(MqttBaseMessage, PairingAcknowledgementHasNoDataKey) {
  // A null pointer stands for "no payload"; payloadText() then has to leave spliceEnvelope nothing
  // to insert.
  const auto ack = PairingMessage::make(PairingMessageSubtype::responseack, nullptr, "me");
  const auto text = spliceEnvelope(ack.toMessage().toJson(), ack.payloadText());
  EXPECT_EQ(json::parse(text).count("data"), 0u);
  EXPECT_EQ(json::parse(text)["subtype"], "responseack");

  const PairingRequest request{.deviceName = "Desk", .version = kPairingVersion, .platform = "linux"};
  const auto message = PairingMessage::make(PairingMessageSubtype::request, &request, "me");
  const auto sent = spliceEnvelope(message.toMessage().toJson(), message.payloadText());
  // The comparison stops after the sender, because the timestamp comes next and the test does not
  // set it.
  EXPECT_TRUE(sent.starts_with(R"({"data":{"deviceName":"Desk","version":"1.3","platform":"linux"},"sender":"me",)"))
      << sent;
  // Read back on the other side.
  auto received = parseEnvelope(sent);
  PairingMessage back(PairingMessageSubtype::request, "me", received.envelope.time(), std::nullopt, received.data);
  EXPECT_EQ(back.getPairingRequest(), request);
  EXPECT_THROW(back.getPairingResponse(), FormatException);  // "accepted" is missing
}

}  // namespace
}  // namespace quilo
