// In-app states made from the texts of received status payloads, and the motion sensitivity.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "model/mqtt/enum_names.h"

namespace quilo {

enum class ActiveState { active, inactive, unknown };
enum class BatteryState { unplugged, charging, full, unknown };
enum class ConnectivityState { edge, threeG, lte, fiveG, wifi, ethernet, vpn, p2p, unknown };
// There is no unknown member, so an unrecognised text reads as `off`.
enum class MotionState { off, on, motion };
enum class MotionDetectionIntensity { low, medium, high };

template <>
struct EnumNames<ActiveState> {
  static constexpr const char* kEnum = "ActiveState";
  // One text per enumerator, in enumerator order; a new state must be added at the same place in
  // both lists.
  static constexpr std::array<std::string_view, 3> values{"active", "inactive", "unknown"};
};
template <>
struct EnumNames<BatteryState> {
  static constexpr const char* kEnum = "BatteryState";
  static constexpr std::array<std::string_view, 4> values{"unplugged", "charging", "full", "unknown"};
};
template <>
struct EnumNames<ConnectivityState> {
  static constexpr const char* kEnum = "ConnectivityState";
  // Two texts start with a digit and so cannot be enumerator names. They pair by position:
  // `threeG` is second in the enum and `3g` is second here.
  static constexpr std::array<std::string_view, 9> values{"edge",     "3g",  "lte", "5g",     "wifi",
                                                          "ethernet", "vpn", "p2p", "unknown"};
};
template <>
struct EnumNames<MotionState> {
  static constexpr const char* kEnum = "MotionState";
  // The wire texts differ from the enumerators: `motion` is `inMotion` and `off` is
  // `detectionOff`.
  static constexpr std::array<std::string_view, 3> values{"detectionOff", "detectionOn", "inMotion"};
};
template <>
struct EnumNames<MotionDetectionIntensity> {
  static constexpr const char* kEnum = "MotionDetectionIntensity";
  static constexpr std::array<std::string_view, 3> values{"low", "medium", "high"};
};

// Readings of received texts. Unrecognised texts take a fallback, except the intensity.
inline ActiveState activeStateFromText(std::string_view text) {
  // A text that matches nothing does not fail; it becomes `unknown`, which is also a text of its
  // own in the table.
  return tryFromName<ActiveState>(text, true).value_or(ActiveState::unknown);
}
inline BatteryState batteryStateFromText(std::string_view text) {
  return tryFromName<BatteryState>(text, true).value_or(BatteryState::unknown);
}
inline ConnectivityState connectivityStateFromText(std::string_view text) {
  return tryFromName<ConnectivityState>(text, false).value_or(ConnectivityState::unknown);
}
inline MotionState motionStateFromText(std::string_view text) {
  // After this fallback an unrecognised text cannot be told apart from a real `detectionOff`.
  return tryFromName<MotionState>(text, false).value_or(MotionState::off);
}
inline MotionDetectionIntensity motionDetectionIntensityFromText(std::string_view text) {
  // Uses `fromName`, which fails on an unknown text, so callers must be ready for an exception.
  return fromName<MotionDetectionIntensity>(text);
}

}  // namespace quilo
