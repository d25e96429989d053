#include <gtest/gtest.h>

#include "core/mqtt/mqtt_encoding.h"

namespace quilo {
namespace {

TEST(MqttEncoding, ReceivedBytesAreOneCharacterEach) {
  EXPECT_EQ(decodeMqttPayload("plain {}"), "plain {}");
  // The two bytes of a UTF-8 "é" become the two characters U+00C3 U+00A9.
  EXPECT_EQ(decodeMqttPayload("\xC3\xA9"), "\u00C3\u00A9");
  EXPECT_EQ(decodeMqttPayload(std::string("\x00\xFF", 2)), std::string("\x00", 1) + "\u00FF");
}

TEST(MqttEncoding, PublishedTextIsItsUtf16CodeUnits) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\u00E9", "\xE9"},                      // up to 0xFF: one byte
      {"\u0142", std::string("\x42\x01", 2)},  // above: low byte, then high byte
      {"\u20AC", std::string("\xAC\x20", 2)},
      {"\U0001F600", std::string("\x3D\xD8\x00\xDE", 4)},  // a surrogate pair, two units
      {"a\u0142b", std::string("a\x42\x01"
                               "b",
                               4)},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeMqttPayload(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace quilo

TEST(MqttEncoding, TheLogSeesNoLinkCredentialsOrPairingCodes) {
  const std::string offer =
      R"({"type":"rtc","data":{"sdp":"v=0\r\na=ice-ufrag:Ab12\r\na=ice-pwd:secretpwd0123456789abc\r\na=fingerprint:x"}})";
  EXPECT_EQ(quilo::maskedForLog(offer),
            R"({"type":"rtc","data":{"sdp":"v=0\r\na=ice-ufrag:***\r\na=ice-pwd:***\r\na=fingerprint:x"}})");
  EXPECT_EQ(quilo::maskedForLog(R"({"code" : "12345","name":"Phone"})"), R"({"code" : "***","name":"Phone"})");
  EXPECT_EQ(quilo::maskedForLog("ping"), "ping");
}
