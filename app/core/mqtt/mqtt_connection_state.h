// The state of the broker connection as listeners see it.
#pragma once

#include <array>
#include <string_view>

#include "model/mqtt/enum_names.h"

namespace quilo {

enum class MqttConnectionState { disconnecting, disconnected, connecting, connected, faulted };

template <>
struct EnumNames<MqttConnectionState> {
  static constexpr const char* kEnum = "MqttConnectionState";
  static constexpr std::array<std::string_view, 5> values{"disconnecting", "disconnected", "connecting", "connected",
                                                          "faulted"};
};

}  // namespace quilo
