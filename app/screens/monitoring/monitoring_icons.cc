/*
 * Turns the states of a baby and its child unit into the paths of the pictures that stand for
 * them. The functions keep no state and depend only on their argument. The views they return point
 * to string literals, which last as long as the program, so a caller may keep them without
 * copying.
 */
#include "screens/monitoring/monitoring_icons.h"

namespace quilo::monitoring_icons {

std::string_view battery(const Battery& battery) {
  // The charging check comes first, so the level does not matter while charging. The limits then
  // run from high to low and the first match wins: 74 fails 90 and 75 and gets the 50 picture,
  // while 24 and below get the dead one.
  if (battery.state == BatteryState::charging) return "assets/images/ic_battery_charging.svg";
  if (battery.level >= 90) return "assets/images/ic_battery_full.svg";
  if (battery.level >= 75) return "assets/images/ic_battery_75.svg";
  if (battery.level >= 50) return "assets/images/ic_battery_50.svg";
  if (battery.level >= 25) return "assets/images/ic_battery_low.svg";
  return "assets/images/ic_battery_dead.svg";
}

std::string_view connectivity(ConnectivityState state) {
  // There is no default label, so a compiler can warn when a new state has no case here. Unknown
  // leaves the switch and takes the return below it.
  switch (state) {
    case ConnectivityState::edge: return "assets/images/ic_connectivity_edge.svg";
    case ConnectivityState::threeG: return "assets/images/ic_connectivity_3g.svg";
    case ConnectivityState::lte: return "assets/images/ic_connectivity_4g.svg";
    case ConnectivityState::fiveG: return "assets/images/ic_connectivity_5g.svg";
    case ConnectivityState::wifi: return "assets/images/ic_connectivity_wifi.svg";
    case ConnectivityState::ethernet: return "assets/images/ic_connectivity_ethernet.svg";
    case ConnectivityState::vpn: return "assets/images/ic_connectivity_vpn.svg";
    case ConnectivityState::p2p: return "assets/images/ic_connectivity_p2p.svg";
    case ConnectivityState::unknown: break;
  }
  return "assets/images/ic_connectivity_unknown.svg";
}

std::string_view motionDetection(bool enabled) {
  return enabled ? "assets/images/ic_motion_on.svg" : "assets/images/ic_motion_off.svg";
}

std::optional<std::string_view> activityAnimation(ActiveState activity) {
  if (activity == ActiveState::active) return "assets/anim/anim_noisy.json";
  if (activity == ActiveState::inactive) return "assets/anim/anim_asleep.json";
  // Any other activity gives no animation, which makes MonitoringSubjectImage hide the one it
  // shows.
  return std::nullopt;
}

std::string_view avatar(AvatarType type) {
  switch (type) {
    case AvatarType::default1: return "assets/images/avatar1.svg";
    case AvatarType::default2: return "assets/images/avatar2.svg";
    case AvatarType::default3: return "assets/images/avatar3.svg";
    case AvatarType::default4: return "assets/images/avatar4.svg";
    // A customizable avatar has no drawing of its own here and shares the fifth picture.
    case AvatarType::customizable: break;
  }
  return "assets/images/avatar5.svg";
}

// Each button shows what a tap does: the video icon is "off" while the video is on.
std::string_view videoButton(bool videoOn) {
  return videoOn ? "assets/images/ic_switch_camera_off.svg" : "assets/images/ic_switch_camera_on.svg";
}
std::string_view muteButton(bool muted) {
  return muted ? "assets/images/ic_switch_sound_off.svg" : "assets/images/ic_switch_sound_on.svg";
}
std::string_view talkButton(bool talking) {
  return talking ? "assets/images/ic_switch_microphone_off.svg" : "assets/images/ic_switch_microphone_on.svg";
}
std::string_view cameraSwitchButton(CameraOrientation orientation) {
  // Shows the camera a tap would change to: with the back camera in use the picture is the front
  // one.
  return orientation == CameraOrientation::back ? "assets/images/ic_switch_camera_front.svg"
                                                : "assets/images/ic_switch_camera_back.svg";
}
std::string_view torchButton(std::int64_t brightness) {
  // Only zero counts as dark; a brightness of 1 already gives the off picture.
  return brightness == 0 ? "assets/images/ic_switch_torch_on.svg" : "assets/images/ic_switch_torch_off.svg";
}
std::string_view talkWithVideoToggle(bool on) {
  // Shows the present state as a selected or unselected mark, not what a tap would do.
  return on ? "assets/images/ic_records_selected.svg" : "assets/images/ic_records_unselected.svg";
}

}  // namespace quilo::monitoring_icons
