// Discovery announcements ("ping", "pong", "bye") and the reason a call to monitor was refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/mqtt/message_types.h"
#include "model/mqtt/subtypes/base_message_data.h"

namespace quilo {

struct DiscoveryDeviceData : BaseMessageData {
  std::string version;
  std::string platform;
  DeviceRole role = DeviceRole::undefined;
  std::vector<std::string> subjectIds;
  std::string deviceName;
  std::optional<AppState> appState;
  std::optional<bool> isPlaybackActive;
  std::optional<std::int64_t> permissionStatus;
  std::optional<std::string> coreVersion;

  bool operator==(const DiscoveryDeviceData&) const = default;
  nlohmann::ordered_json serializeToMap() const;
  std::string toJson() const { return serializeToMap().dump(); }
  static DiscoveryDeviceData fromMap(const nlohmann::json& map);
};

// Travels as a bare JSON text; read by name ignoring case, an unknown text is an error.
enum class MonitoringRejectionReason { isMaster, isSlave, inBackground, unimplemented };

template <>
struct EnumNames<MonitoringRejectionReason> {
  static constexpr const char* kEnum = "MonitoringRejectionReason";
  static constexpr std::array<std::string_view, 4> values{"isMaster", "isSlave", "inBackground", "unimplemented"};
};

// The payload text of a rejection: the reason's name as a JSON text ("\"unimplemented\"").
std::string monitoringRejectionPayload(MonitoringRejectionReason reason);
// Reads a received rejection payload; FormatException when it is not a text naming a reason.
MonitoringRejectionReason monitoringRejectionReasonFromJson(const nlohmann::json& data);
// The localization key of the reason's message.
std::string_view localizationKey(MonitoringRejectionReason reason);

}  // namespace quilo
