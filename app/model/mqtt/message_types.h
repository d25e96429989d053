// Message types, their subtypes and the two shared payload enumerations. Wire value = name.
#pragma once

#include <array>
#include <string_view>

#include "model/mqtt/enum_names.h"

namespace quilo {

// The order is the order in which a messenger creates its topic brokers.
enum class CoreMessageType { rtc, status, control, info, pairing };

// An enumerator's ordinal is its index in EnumNames<ControlMessageSubtype>::values, so a new one
// goes at the same position in both lists. For example, torch is 4 and values[4] is "torch".
enum class ControlMessageSubtype {
  audio,
  video,
  speakVideo,
  videoPlayback,
  torch,
  playLullaby,
  audioThreshold,
  audioLevel,
  nextCamera,
  callToMonitor,
  notificationsSettings,
  motionDetectionSettings,
  audioAnalysisSettings,
  takeSnapshot,
  cameraServer,
  saveMode,
  playback,
};

// InfoMessage::getPingPongData() decodes a payload for ping, pong and bye only; another subtype
// that carries the same announcement needs its own case there.
enum class InfoMessageSubtype {
  ping,
  pong,
  bye,
  deviceDeleted,
  monitoringAccepted,
  monitoringRejected,
  deviceUpdated,
  snapshot,
};

// The last text is all lower case on the wire too, though fromName() would also accept
// "responseAck" because it ignores letter case.
enum class PairingMessageSubtype { request, response, responseack };

// InfoMessageSubtype has a "bye" as well, so a subtype text can be resolved only together with the
// message type.
enum class RtcMessageSubtype { sdp, addIce, removeIce, bye };

// Some names also occur in ControlMessageSubtype but at other positions: torch is 3 here and 4
// there. Casting an ordinal from one enumeration to the other would therefore give a different
// subtype.
enum class StatusMessageSubtype {
  state,
  audioLevel,
  audioThreshold,
  torch,
  torchAvailable,
  currentCameraId,
  battery,
  notificationsSettings,
  motionDetectionSettings,
  audioAnalysisSettings,
  connectivity,
  vpn,
  motion,
  audioAnalysis,
  speak,
  videoPlayback,
  lullaby,
  cameraServer,
  saveMode,
  playback,
};

// Read exactly: a text that is none of these makes the record that holds it unreadable.
enum class DeviceRole { slave, master, undefined, any };
enum class AppState { background, foreground };

// name() indexes this array by ordinal without a bounds check, so it needs one text per
// enumerator, in the same order. With the explicit size, a surplus text does not compile, but a
// forgotten one leaves an empty text at the end.
template <>
struct EnumNames<CoreMessageType> {
  // Names the enumeration in the FormatException of a failed lookup, as in: CoreMessageType has no
  // value "xyz".
  static constexpr const char* kEnum = "CoreMessageType";
  static constexpr std::array<std::string_view, 5> values{"rtc", "status", "control", "info", "pairing"};
};

template <>
struct EnumNames<ControlMessageSubtype> {
  static constexpr const char* kEnum = "ControlMessageSubtype";
  // The size has to grow with the enumeration; an eighteenth enumerator with the size left at 17
  // would make name() read past the end.
  static constexpr std::array<std::string_view, 17> values{"audio",
                                                           "video",
                                                           "speakVideo",
                                                           "videoPlayback",
                                                           "torch",
                                                           "playLullaby",
                                                           "audioThreshold",
                                                           "audioLevel",
                                                           "nextCamera",
                                                           "callToMonitor",
                                                           "notificationsSettings",
                                                           "motionDetectionSettings",
                                                           "audioAnalysisSettings",
                                                           "takeSnapshot",
                                                           "cameraServer",
                                                           "saveMode",
                                                           "playback"};
};

template <>
struct EnumNames<InfoMessageSubtype> {
  static constexpr const char* kEnum = "InfoMessageSubtype";
  // fromName() takes the first match and ignores letter case, so two texts that differ only in
  // case would hide the later value from it.
  static constexpr std::array<std::string_view, 8> values{
      "ping", "pong", "bye", "deviceDeleted", "monitoringAccepted", "monitoringRejected", "deviceUpdated", "snapshot"};
};

template <>
struct EnumNames<PairingMessageSubtype> {
  static constexpr const char* kEnum = "PairingMessageSubtype";
  static constexpr std::array<std::string_view, 3> values{"request", "response", "responseack"};
};

template <>
struct EnumNames<RtcMessageSubtype> {
  static constexpr const char* kEnum = "RtcMessageSubtype";
  // BaseMessage::toMessage() copies these texts into the envelope, so changing one changes what is
  // sent; renaming just the enumerator does not.
  static constexpr std::array<std::string_view, 4> values{"sdp", "addIce", "removeIce", "bye"};
};

template <>
struct EnumNames<StatusMessageSubtype> {
  static constexpr const char* kEnum = "StatusMessageSubtype";
  static constexpr std::array<std::string_view, 20> values{"state",
                                                           "audioLevel",
                                                           "audioThreshold",
                                                           "torch",
                                                           "torchAvailable",
                                                           "currentCameraId",
                                                           "battery",
                                                           "notificationsSettings",
                                                           "motionDetectionSettings",
                                                           "audioAnalysisSettings",
                                                           "connectivity",
                                                           "vpn",
                                                           "motion",
                                                           "audioAnalysis",
                                                           "speak",
                                                           "videoPlayback",
                                                           "lullaby",
                                                           "cameraServer",
                                                           "saveMode",
                                                           "playback"};
};

template <>
struct EnumNames<DeviceRole> {
  static constexpr const char* kEnum = "DeviceRole";
  // "undefined" is a wire text of its own, not the fallback for unknown ones: tryFromName()
  // answers those with nullopt.
  static constexpr std::array<std::string_view, 4> values{"slave", "master", "undefined", "any"};
};

template <>
struct EnumNames<AppState> {
  static constexpr const char* kEnum = "AppState";
  static constexpr std::array<std::string_view, 2> values{"background", "foreground"};
};

// Every value of an enumeration in declaration order.
template <typename E>
constexpr auto allValues() {
  // The count comes from the texts, and the casts need ordinals that start at 0 without gaps. For
  // DeviceRole the size is 4, so the loop casts 0 to 3 and gives slave, master, undefined, any.
  std::array<E, EnumNames<E>::values.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
  return out;
}

}  // namespace quilo
