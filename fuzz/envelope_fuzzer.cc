// Received broker texts as the program takes them: the MQTT byte decoding, the envelope, the
// message of its type, and its payload read as a record of the broker's payloads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/exceptions.h"
#include "core/mqtt/brokers/message_broker.h"
#include "core/mqtt/mqtt_encoding.h"
#include "model/mqtt/message.h"
#include "model/mqtt/subtypes/control_data.h"
#include "model/mqtt/subtypes/discovery_device_data.h"
#include "model/mqtt/subtypes/pairing_data.h"
#include "model/mqtt/subtypes/rtc_data.h"
#include "model/mqtt/subtypes/status_data.h"
#include "read_records.h"

using namespace quilo;

using fuzz::readAs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the payload record; the rest is what the broker delivered.
  const std::size_t which = bytes[0];
  const std::string text = decodeMqttPayload(std::string_view(reinterpret_cast<const char*>(bytes + 1), size - 1));
  try {
    const auto received = parseEnvelope(text);
    static const InfoMessageBroker info("quilo3/g");
    static const PairingMessageBroker pairing("quilo3/g");
    static const RtcMessageBroker rtc("quilo3/g", "me");
    static const StatusMessageBroker status("quilo3/g", "s");
    static const ControlMessageBroker control("quilo3/g", std::string("s"), DeviceRole::slave);
    for (const MessageBroker* broker :
         std::initializer_list<const MessageBroker*>{&info, &pairing, &rtc, &status, &control}) {
      try {
        const auto message = broker->parseMessage(received.envelope, received.data);
        if (const auto* i = std::get_if<InfoMessage>(&message)) (void)i->getPingPongData();
      } catch (const Exception&) {
      }
    }
    if (received.data)
      readAs<DiscoveryDeviceData, PairingRequest, PairingResponse, SessionDescriptionMessage, IceCandidate,
             CallToMonitorData, EnableData, SwapCameraControlData, SnapshotData, TorchData, AudioTresholdData,
             AudioAnalysisSettingsData, NotificationsSettingsData, MotionDetectionSettingsData, SaveModeData,
             SubjectActivityData, AudioLevelData, TorchAvailableData, CurrentCameraIdData, BatteryData,
             ConnectivityData, VpnData, MotionData, AudioAnalysisData, SpeakData, VideoPlaybackData, LullabyData,
             CameraServerData>(which, *received.data);
  } catch (const Exception&) {
  }
  return 0;
}
