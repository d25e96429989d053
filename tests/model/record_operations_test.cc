/*
 * Checks the operations that the model records offer on top of their stored fields: spotting
 * placeholder addresses, decoding the capabilities text, turning texts into enum values and
 * building the ICE server list. Several records keep a text as it came and convert it when asked,
 * so an odd value shows up at the accessor. The conversions then differ: camera orientation and
 * capabilities throw FormatException, while avatar type and platform fall back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/exceptions.h"
#include "model/auth/user_response.h"
#include "model/device/camera.h"
#include "model/device/capabilities.h"
#include "model/device/device_platform.h"
#include "model/device/device_response.h"
#include "model/server/server_settings_response.h"
#include "model/subject/api_subject.h"
#include "quilo/build_config.h"

using namespace quilo;
using nlohmann::json;

// The suffixes come from the build configuration, so the rows are put together from the constants.
// An empty address counts as an email because it holds neither suffix.
TEST(RecordOperations, HasEmailIsFalseOnlyForThePlaceholderSuffixes) {
  const std::string anonymous = build::kAnonymousEmailSuffix;
  const std::string noEmail = build::kNoEmailSuffix;
  struct Case {
    std::string email;
    bool hasEmail;
  } cases[] = {
      {"parent@example.org", true},
      {"7f3c" + anonymous, false},
      {"7f3c" + noEmail, false},
      {"x" + noEmail + ".example", false},  // contained, not only at the end
      {"x." + noEmail.substr(1), true},     // the at sign belongs to the suffix
      {"", true},
  };
  for (const auto& c : cases) {
    UserResponse user;
    user.email = c.email;
    EXPECT_EQ(user.hasEmail(), c.hasEmail) << c.email;
  }
}

TEST(RecordOperations, CapabilitiesObjectDecodesTheTextOrGivesNothingSupported) {
  DeviceResponse device;
  // No capabilities text has been set, which gives empty lists and false flags and not an error.
  const Capabilities none = device.capabilitiesObject();
  EXPECT_TRUE(none.cameras.empty());
  EXPECT_TRUE(none.codecs.empty());
  EXPECT_FALSE(none.isMotionDetectionSupported || none.isMotionRecordingSupported || none.isMotionSirenSupported ||
               none.isPlaybackSupported || none.isAudioAnalysisSupported);

  device.capabilities =
      R"({"cameras":[{"id":"0","orientation":"back","torch":"on"}],"codecs":["VP8","H264","VP8"],)"
      R"("isMotionDetectionSupported":true,"isMotionRecordingSupported":false,"isMotionSirenSupported":false,)"
      R"("isPlaybackSupported":true,"isAudioAnalysisSupported":false})";
  const Capabilities caps = device.capabilitiesObject();
  ASSERT_EQ(caps.cameras.size(), 1u);
  EXPECT_EQ(caps.cameras[0].cameraOrientation(), CameraOrientation::back);
  EXPECT_EQ(caps.codecs, (std::vector<std::string>{"VP8", "H264"}));
  EXPECT_TRUE(caps.isMotionDetectionSupported && caps.isPlaybackSupported);

  // Once a text is present it has to be whole. Broken JSON and an object that lacks the other keys
  // both throw, and the parser's own error reaches the caller as a FormatException.
  device.capabilities = "{not json";
  EXPECT_THROW(device.capabilitiesObject(), FormatException);
  device.capabilities = R"({"cameras":[]})";
  EXPECT_THROW(device.capabilitiesObject(), FormatException);
}

TEST(RecordOperations, CodecsAreWrittenWithoutRepeatsInFirstSeenOrder) {
  Capabilities caps;
  // Assigned directly, so the repeats are still in the list and toJson() has to drop them itself;
  // reading drops them as well. These five entries become three.
  caps.codecs = {"H264", "VP8", "H264", "OPUS", "VP8"};
  EXPECT_EQ(caps.toJson()["codecs"].dump(), R"(["H264","VP8","OPUS"])");
}

TEST(RecordOperations, CameraOrientationByExactValueName) {
  const std::pair<const char*, CameraOrientation> known[] = {
      {"front", CameraOrientation::front}, {"back", CameraOrientation::back}, {"other", CameraOrientation::other}};
  for (const auto& [name, value] : known) {
    const Camera camera{.id = "0", .orientation = name, .torch = "off"};
    EXPECT_EQ(camera.cameraOrientation(), value) << name;
    EXPECT_EQ(camera_orientation::name(value), name);
  }
  // A Camera with an unknown text can be built; the throw comes from cameraOrientation(). A known
  // word in another case fails too.
  for (const char* unknown : {"Front", "external", ""}) {
    const Camera camera{.id = "0", .orientation = unknown, .torch = "off"};
    EXPECT_THROW(camera.cameraOrientation(), FormatException) << unknown;
  }
}

TEST(RecordOperations, AvatarTypeByRawValueFallsBackToTheFirstAvatar) {
  struct Case {
    const char* raw;
    AvatarType type;
    std::optional<std::string> icon;
  } known[] = {
      {"DEFAULT_1", AvatarType::default1, "assets/images/avatar_notif_1.png"},
      {"DEFAULT_2", AvatarType::default2, "assets/images/avatar_notif_2.png"},
      {"DEFAULT_3", AvatarType::default3, "assets/images/avatar_notif_3.png"},
      {"DEFAULT_4", AvatarType::default4, "assets/images/avatar_notif_4.png"},
      {"CUSTOMIZABLE", AvatarType::customizable, std::nullopt},
  };
  for (const auto& c : known) {
    const auto subject = ApiSubject::fromMap(json{{"uuid", "s"}, {"name", "n"}, {"avatarType", c.raw}});
    EXPECT_EQ(subject.getAvatarType(), c.type) << c.raw;
    EXPECT_EQ(avatar_type::rawValue(c.type), c.raw);
    EXPECT_EQ(notificationIcon(c.type), c.icon) << c.raw;
  }
  // Raw values match with their case, so default_2 gives default1 and not default2.
  for (const char* unknown : {"DEFAULT_5", "default_2", "customizable", ""}) {
    const auto subject = ApiSubject::fromMap(json{{"uuid", "s"}, {"name", "n"}, {"avatarType", unknown}});
    EXPECT_EQ(subject.avatarType, unknown);  // kept as sent
    EXPECT_EQ(subject.getAvatarType(), AvatarType::default1) << unknown;
  }
}

TEST(RecordOperations, DevicePlatformByNameFallsBackToUnknown) {
  EXPECT_EQ(device_platform::fromName("linux"), DevicePlatform::linux);
  EXPECT_EQ(device_platform::fromName("ios"), DevicePlatform::ios);
  EXPECT_EQ(device_platform::name(DevicePlatform::linux), "linux");
  EXPECT_EQ(device_platform::fromName("Linux"), DevicePlatform::unknown);
  EXPECT_EQ(device_platform::fromName("symbian"), DevicePlatform::unknown);
}

TEST(RecordOperations, IceServersAreStunThenTurnEntriesWithHostOnly) {
  const auto empty = ServerSettingsResponse::fromMap(json::object());
  EXPECT_FALSE(empty.mqttServer.has_value());
  EXPECT_TRUE(empty.allIceServers().empty());

  // The TURN entry comes first in this text, so the order expected below is made by
  // allIceServers() and not taken from the input. The ports and the MQTT server leave no trace in
  // the list.
  const auto settings = ServerSettingsResponse::fromMap(json::parse(R"({
      "turnServers":[{"hostname":"turn.example","port":3478,"user":"tu","password":"tp","sslPort":5349}],
      "mqttServer":{"hostname":"mqtt.example","port":1883,"user":"mu","password":"mp"},
      "stunServers":[{"hostname":"stun1.example","port":3478,"user":"su"},
                     {"hostname":"stun2.example","port":19302,"user":"su2","password":"sp2"}]})"));
  // Each URL is the scheme, a colon and the host name: turn.example with port 3478 gives
  // turn:turn.example. The first STUN server has no password, so its credential stays unset and
  // toJson() leaves the key out.
  const std::vector<IceServer> expected = {
      {.urls = "stun:stun1.example", .username = "su", .credential = std::nullopt},
      {.urls = "stun:stun2.example", .username = "su2", .credential = "sp2"},
      {.urls = "turn:turn.example", .username = "tu", .credential = "tp"},
  };
  EXPECT_EQ(settings.allIceServers(), expected);
  EXPECT_EQ(expected[0].toJson().dump(), R"({"urls":"stun:stun1.example","username":"su"})");
  EXPECT_EQ(expected[2].toJson().dump(), R"({"urls":"turn:turn.example","username":"tu","credential":"tp"})");

  // stunServers, password and sslPort may all be missing; the list then holds the TURN entry
  // alone.
  const auto turnOnly =
      ServerSettingsResponse::fromMap(json::parse(R"({"turnServers":[{"hostname":"t","port":1,"user":"u"}]})"));
  ASSERT_EQ(turnOnly.allIceServers().size(), 1u);
  EXPECT_EQ(turnOnly.allIceServers()[0].urls, "turn:t");
}
