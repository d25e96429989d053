// The pictures the monitoring views choose from a baby's state.
#pragma once

#include <optional>
#include <string_view>

#include "model/device/camera_orientation.h"
#include "model/monitoring/monitoring_states.h"
#include "model/mqtt/subtypes/state_enums.h"
#include "model/subject/avatar_type.h"

namespace quilo::monitoring_icons {

// Charging outranks the level: a charging battery at 10 gets the charging picture, not the dead
// one.
std::string_view battery(const Battery& battery);
// Unknown has a picture too, so the top row can show one before the first report arrives.
std::string_view connectivity(ConnectivityState state);
// Follows the setting, not whether something moves at the moment.
std::string_view motionDetection(bool enabled);
// The animation over the baby's picture; none while the activity is unknown.
std::optional<std::string_view> activityAnimation(ActiveState activity);
// Gives a path for each type, so the caller needs no fallback.
std::string_view avatar(AvatarType type);

std::string_view videoButton(bool videoOn);
std::string_view muteButton(bool muted);
std::string_view talkButton(bool talking);
// Takes the camera in use, not the one to change to.
std::string_view cameraSwitchButton(CameraOrientation orientation);
std::string_view torchButton(std::int64_t brightness);
std::string_view talkWithVideoToggle(bool on);

inline constexpr std::string_view kStop = "assets/images/ic_stop_monitoring_red_on_white.svg";
inline constexpr std::string_view kMiniView = "assets/images/ic_mini_view.svg";
inline constexpr std::string_view kMenu = "assets/images/ic_menu.svg";
inline constexpr std::string_view kBack = "assets/images/ic_arrow_back.svg";
inline constexpr std::string_view kAddChild = "assets/images/ic_home_add.svg";
inline constexpr std::string_view kStopAll = "assets/images/ic_stop_monitoring.svg";
inline constexpr std::string_view kSettings = "assets/images/ic_home_settings.svg";
inline constexpr std::string_view kNotifications = "assets/images/ic_notifications.svg";
// The three animation constants name JSON files for the animation player, so they cannot stand in
// for the SVG pictures above.
inline constexpr std::string_view kErrorAnimation = "assets/anim/anim_error.json";
// askToEndWatching hands this to its dialog, so a change affects each question asked through it.
inline constexpr std::string_view kStopAnimation = "assets/anim/anim_stop_monitoring.json";
inline constexpr std::string_view kLoadingAnimation = "assets/anim/anim_loading.json";

}  // namespace quilo::monitoring_icons
