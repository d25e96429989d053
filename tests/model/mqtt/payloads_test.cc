/*
 * Pins the JSON of the MQTT payload records in both directions. expectWire compares a record's
 * toJson() with a literal text, then sends that text through json::parse and fromMap to get an
 * equal record back. The other tests cover what a round trip can't show: texts that differ from
 * enumerator names, unknown texts that fall back or throw FormatException, strict type checks,
 * defaults for values the engine leaves out, and the Serializers registry.
 */
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "model/mqtt/mqtt_payloads.h"
#include "model/mqtt/subtypes/control_data.h"
#include "model/mqtt/subtypes/discovery_device_data.h"
#include "model/mqtt/subtypes/pairing_data.h"
#include "model/mqtt/subtypes/rtc_data.h"
#include "model/mqtt/subtypes/status_data.h"
#include "model/serializers.h"

namespace quilo {
namespace {

using nlohmann::json;

// Writes the record as `text` exactly, and reads `text` back into an equal record.
template <typename T>
void expectWire(const T& record, const std::string& text) {
  // Compared as text and not as parsed JSON, so key order, spacing and the form of numbers all
  // count.
  EXPECT_EQ(record.toJson(), text);
  EXPECT_EQ(T::fromMap(json::parse(text)), record) << text;
}

// A plain nlohmann::json object sorts its keys, which would put appState before version. The
// expected texts keep each record's own order, so a new field needs its exact place here too.
TEST(MqttPayloads, EveryRecordWritesItsKeysInOrderAndReadsBack) {
  // With the optional fields set, false, 0 and the empty list are all written: a key appears
  // because its field is set, not because the value is non-zero.
  expectWire(DiscoveryDeviceData{.version = "1.0.0",
                                 .platform = "linux",
                                 .role = DeviceRole::undefined,
                                 .subjectIds = {},
                                 .deviceName = "Debian",
                                 .appState = AppState::foreground,
                                 .isPlaybackActive = false,
                                 .permissionStatus = 0,
                                 .coreVersion = "0.1"},
             R"({"version":"1.0.0","platform":"linux","role":"undefined","subjectIds":[],"deviceName":"Debian",)"
             R"("appState":"foreground","isPlaybackActive":false,"permissionStatus":0,"coreVersion":"0.1"})");
  // With appState, isPlaybackActive, permissionStatus and coreVersion unset, their keys are left
  // out instead of being written as null, and reading gives unset fields again.
  expectWire(
      DiscoveryDeviceData{
          .version = "2", .platform = "ios", .role = DeviceRole::slave, .subjectIds = {"a", "b"}, .deviceName = "Cot"},
      R"({"version":"2","platform":"ios","role":"slave","subjectIds":["a","b"],"deviceName":"Cot"})");
  expectWire(PairingRequest{.deviceName = "D", .version = "1.3", .platform = "linux"},
             R"({"deviceName":"D","version":"1.3","platform":"linux"})");
  expectWire(PairingResponse{.deviceName = "D", .version = "1.3", .platform = "linux", .accepted = true},
             R"({"deviceName":"D","version":"1.3","platform":"linux","accepted":true})");
  // The type is lower case in memory and upper case on the wire: offer is written as OFFER, and
  // fromMap lowers it again, or the second check in expectWire would fail.
  expectWire(SessionDescriptionMessage{.type = "offer", .description = "v=0"},
             R"({"type":"OFFER","description":"v=0"})");
  expectWire(SessionDescriptionMessage{.type = "answer"}, R"({"type":"ANSWER"})");
  expectWire(IceCandidate{.sdp = "candidate:1", .sdpMLineIndex = 0, .sdpMid = "0"},
             R"({"sdp":"candidate:1","sdpMLineIndex":0,"sdpMid":"0"})");
  expectWire(IceCandidate{.sdp = "c", .sdpMLineIndex = 1, .serverUrl = "turn:x"},
             R"({"sdp":"c","sdpMLineIndex":1,"serverUrl":"turn:x"})");
  expectWire(CallToMonitorData{.subjectId = "s", .deviceId = "d"}, R"({"subjectId":"s","deviceId":"d"})");
  expectWire(EnableData{.enable = true}, R"({"enable":true})");
  expectWire(SwapCameraControlData{.deviceCameraOrientation = "back"}, R"({"deviceCameraOrientation":"back"})");
  expectWire(SnapshotData{.subjectId = "s"}, R"({"subjectId":"s"})");
  expectWire(TorchData{.value = 3}, R"({"value":3})");
  expectWire(AudioTresholdData{.audioThreshold = 40}, R"({"audioThreshold":40})");
  expectWire(AudioAnalysisSettingsData{.enable = false}, R"({"enable":false})");
  // These flags are plain booleans that default to false, so the two not named here are still
  // written.
  expectWire(NotificationsSettingsData{.batteryCharging = true, .childAwake = true},
             R"({"batteryCharging":true,"batteryLowLevel":false,"childDisconnect":false,"childAwake":true})");
  expectWire(
      MotionDetectionSettingsData{.enable = true,
                                  .isSavingVideoEnabled = true,
                                  .isMotionSirenEnabled = false,
                                  .motionDetectionIntensity = MotionDetectionIntensity::high},
      R"({"enable":true,"isSavingVideoEnabled":true,"isMotionSirenEnabled":false,"motionDetectionIntensity":"high"})");
  expectWire(SaveModeData{.isPowerSaveModeEnabled = true, .isLowDataModeEnabled = false},
             R"({"isPowerSaveModeEnabled":true,"isLowDataModeEnabled":false})");
  // isLowResolutionEnabled is optional, unlike its two neighbours: the record above leaves it
  // unset and writes no key, while true here adds one.
  expectWire(
      SaveModeData{.isPowerSaveModeEnabled = false, .isLowDataModeEnabled = true, .isLowResolutionEnabled = true},
      R"({"isPowerSaveModeEnabled":false,"isLowDataModeEnabled":true,"isLowResolutionEnabled":true})");
  expectWire(SubjectActivityData{.activity = ActiveState::inactive}, R"({"activity":"inactive"})");
  expectWire(AudioLevelData{.audioLevel = 12}, R"({"audioLevel":12})");
  expectWire(TorchAvailableData{.available = true}, R"({"available":true})");
  expectWire(CurrentCameraIdData{.id = "1"}, R"({"id":"1"})");
  expectWire(BatteryData{.level = 80, .state = BatteryState::charging}, R"({"level":80,"state":"charging"})");
  // The wire text can't be derived from the enumerator's name, since fiveG travels as 5g.
  expectWire(ConnectivityData{.type = ConnectivityState::fiveG}, R"({"type":"5g"})");
  expectWire(VpnData{}, R"({})");
  expectWire(VpnData{.vpn = "wg"}, R"({"vpn":"wg"})");
  expectWire(MotionData{.state = MotionState::motion, .motionStart = 1.5}, R"({"state":"inMotion","motionStart":1.5})");
  expectWire(AudioAnalysisData{.sound = "cry", .timestamp = 2.0, .confidence = 0.75},
             R"({"sound":"cry","timestamp":2.0,"confidence":0.75})");
  expectWire(SpeakData{.isActive = true, .deviceId = "p"}, R"({"isActive":true,"deviceId":"p"})");
  expectWire(VideoPlaybackData{.isActive = false}, R"({"isActive":false})");
  expectWire(LullabyData{.volume = 0.5, .lullabyUuid = "u", .state = "playing"},
             R"({"volume":0.5,"lullabyUuid":"u","state":"playing"})");
  expectWire(CameraServerData{.isOn = true, .url = "rtsp://x"}, R"({"isOn":true,"url":"rtsp://x"})");
}

TEST(MqttPayloads, StateTextsTakeTheirFallbacks) {
  // inMotion is the wire text for MotionState::motion. The enumerator's own name is not accepted
  // and falls back to off, so a sender using it would be read as seeing no motion.
  EXPECT_EQ(MotionData::fromMap(json::parse(R"({"state":"inMotion"})")).state, MotionState::motion);
  EXPECT_EQ(MotionData::fromMap(json::parse(R"({"state":"motion"})")).state, MotionState::off);
  EXPECT_EQ(MotionData::fromMap(json::parse(R"({"state":"detectionOn"})")).state, MotionState::on);
  EXPECT_EQ(ConnectivityData::fromMap(json::parse(R"({"type":"3g"})")).type, ConnectivityState::threeG);
  // Connectivity matches the wire text with its case, so both the enumerator name and the
  // upper-case form end as unknown. Battery and activity below ignore case.
  EXPECT_EQ(ConnectivityData::fromMap(json::parse(R"({"type":"threeG"})")).type, ConnectivityState::unknown);
  EXPECT_EQ(ConnectivityData::fromMap(json::parse(R"({"type":"WIFI"})")).type, ConnectivityState::unknown);
  EXPECT_EQ(BatteryData::fromMap(json::parse(R"({"level":5,"state":"CHARGING"})")).state, BatteryState::charging);
  EXPECT_EQ(BatteryData::fromMap(json::parse(R"({"level":5,"state":"melting"})")).state, BatteryState::unknown);
  EXPECT_EQ(SubjectActivityData::fromMap(json::parse(R"({"activity":"Active"})")).activity, ActiveState::active);
  EXPECT_EQ(SubjectActivityData::fromMap(json::parse(R"({"activity":"dozing"})")).activity, ActiveState::unknown);

  // The defaults live in the accessors and not in the fields: a message with enable alone answers
  // false, false and medium, yet toJson() writes enable alone. Storing the defaults on reading
  // would make the record send keys it never received.
  const auto onlyEnable = MotionDetectionSettingsData::fromMap(json::parse(R"({"enable":true})"));
  EXPECT_FALSE(onlyEnable.savingVideoEnabled());
  EXPECT_FALSE(onlyEnable.motionSirenEnabled());
  EXPECT_EQ(onlyEnable.intensity(), MotionDetectionIntensity::medium);
  EXPECT_EQ(onlyEnable.toJson(), R"({"enable":true})");
  EXPECT_EQ(MotionDetectionSettingsData::fromMap(json::parse(R"({"enable":true,"motionDetectionIntensity":"LOW"})"))
                .intensity(),
            MotionDetectionIntensity::low);
  // The two that fail on an unknown text.
  EXPECT_THROW(MotionDetectionSettingsData::fromMap(json::parse(R"({"enable":true,"motionDetectionIntensity":"max"})")),
               FormatException);
  EXPECT_THROW(monitoringRejectionReasonFromJson(json("nope")), FormatException);
}

TEST(MqttPayloads, RejectionReasonIsABareText) {
  // The payload is a JSON string and not an object with a reason key, so the quotes inside the raw
  // literal belong to the expected text.
  EXPECT_EQ(monitoringRejectionPayload(MonitoringRejectionReason::unimplemented), R"("unimplemented")");
  EXPECT_EQ(monitoringRejectionReasonFromJson(json("INBACKGROUND")), MonitoringRejectionReason::inBackground);
  EXPECT_EQ(monitoringRejectionReasonFromJson(json("isMaster")), MonitoringRejectionReason::isMaster);
  EXPECT_THROW(monitoringRejectionReasonFromJson(json({{"reason", "isMaster"}})), FormatException);
  // The two keys have different prefixes, monitoring_rejection_ and monitoring_rejected_, so a key
  // can't be built from the reason's name alone.
  EXPECT_EQ(localizationKey(MonitoringRejectionReason::isSlave), "monitoring_rejection_slave");
  EXPECT_EQ(localizationKey(MonitoringRejectionReason::unimplemented), "monitoring_rejected_unimplemented");
}

TEST(MqttPayloads, StrictReading) {
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  // Each lambda parses valid JSON, so the FormatException has to come from fromMap and not from
  // the parser. Nothing is coerced: the text true is no boolean, and 1.5 is not cut to 1. An
  // unknown role throws even though DeviceRole::undefined exists, and one bad field rejects the
  // whole record.
  const Case cases[] = {
      {"text for a boolean", [] { EnableData::fromMap(json::parse(R"({"enable":"true"})")); }},
      {"real for an integer", [] { TorchData::fromMap(json::parse(R"({"value":1.5})")); }},
      {"null required", [] { AudioLevelData::fromMap(json::parse(R"({"audioLevel":null})")); }},
      {"missing required", [] { BatteryData::fromMap(json::parse(R"({"level":3})")); }},
      {"not an object", [] { SpeakData::fromMap(json::parse(R"([true])")); }},
      {"unknown role",
       [] {
         DiscoveryDeviceData::fromMap(
             json::parse(R"({"version":"1","platform":"ios","role":"camera","subjectIds":[],"deviceName":"x"})"));
       }},
      {"unknown app state",
       [] {
         DiscoveryDeviceData::fromMap(json::parse(
             R"({"version":"1","platform":"ios","role":"slave","subjectIds":[],"deviceName":"x","appState":"asleep"})"));
       }},
      {"subject list of numbers",
       [] {
         DiscoveryDeviceData::fromMap(
             json::parse(R"({"version":"1","platform":"ios","role":"slave","subjectIds":[1],"deviceName":"x"})"));
       }},
  };
  for (const auto& c : cases) EXPECT_THROW(c.read(), FormatException) << c.what;
  // Any number is a real; unknown keys are skipped.
  EXPECT_EQ(LullabyData::fromMap(json::parse(R"({"volume":1,"other":[]})")).volume, 1.0);
}

// fromEngine takes optional values and fills the required fields: a missing index becomes -1 and a
// missing candidate an empty text. sdpMid stays optional, so its key is dropped when unset.
TEST(MqttPayloads, EngineValuesAreWrittenWithTheirDefaults) {
  EXPECT_EQ(IceCandidate::fromEngine("candidate:9", std::nullopt, std::nullopt).toJson(),
            R"({"sdp":"candidate:9","sdpMLineIndex":-1})");
  EXPECT_EQ(IceCandidate::fromEngine(std::nullopt, 2, "a").toJson(), R"({"sdp":"","sdpMLineIndex":2,"sdpMid":"a"})");
  EXPECT_EQ(SessionDescriptionMessage::fromMap(json::parse(R"({"type":"OfFeR"})")).type, "offer");
}

TEST(MqttPayloads, RegisteredInTheJsonRegistry) {
  Serializers registry;
  // Has to come before the calls below, which find each record's reader and writer by its C++
  // type.
  registerMqttPayloads(registry);
  const BatteryData battery{.level = 9, .state = BatteryState::full};
  EXPECT_EQ(registry.write(battery).dump(), R"({"level":9,"state":"full"})");
  EXPECT_EQ(registry.read<BatteryData>(json::parse(R"({"level":9,"state":"full"})")), battery);
  EXPECT_TRUE(registry.has<DiscoveryDeviceData>());
  EXPECT_TRUE(registry.has<CameraServerData>());
}

}  // namespace
}  // namespace quilo
