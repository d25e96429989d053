/*
 * Hands the broker payload records to the shared JSON registry, one `add` call per type.
 * `MonitoringRejectionReason` has no entry because it travels as a bare JSON text with its own
 * reader and writer, not as a record.
 */
#include "model/mqtt/mqtt_payloads.h"

#include "model/mqtt/subtypes/control_data.h"
#include "model/mqtt/subtypes/discovery_device_data.h"
#include "model/mqtt/subtypes/pairing_data.h"
#include "model/mqtt/subtypes/rtc_data.h"
#include "model/mqtt/subtypes/status_data.h"
#include "model/serializers.h"

namespace quilo {

// A new record type needs both its header above and a line here. Nothing is kept between calls.
void registerMqttPayloads(Serializers& s) {
  s.add<DiscoveryDeviceData>();
  s.add<PairingRequest>();
  s.add<PairingResponse>();
  s.add<SessionDescriptionMessage>();
  s.add<IceCandidate>();
  s.add<CallToMonitorData>();
  s.add<EnableData>();
  s.add<SwapCameraControlData>();
  s.add<SnapshotData>();
  s.add<TorchData>();
  s.add<AudioTresholdData>();
  s.add<AudioAnalysisSettingsData>();
  s.add<NotificationsSettingsData>();
  s.add<MotionDetectionSettingsData>();
  s.add<SaveModeData>();
  s.add<SubjectActivityData>();
  s.add<AudioLevelData>();
  s.add<TorchAvailableData>();
  s.add<CurrentCameraIdData>();
  s.add<BatteryData>();
  s.add<ConnectivityData>();
  s.add<VpnData>();
  s.add<MotionData>();
  s.add<AudioAnalysisData>();
  s.add<SpeakData>();
  s.add<VideoPlaybackData>();
  s.add<LullabyData>();
  s.add<CameraServerData>();
}

}  // namespace quilo
