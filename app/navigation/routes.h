// Route names of the main router.
#pragma once

namespace quilo::routes {

inline constexpr const char* kHome = "/home";
inline constexpr const char* kAuth = "/auth";
// The monitoring screen; its extra value is the list of babies (std::vector<ApiSubject>).
inline constexpr const char* kMaster = "/master";

}  // namespace quilo::routes

// Routes of the monitoring-settings dialog's own router.
namespace quilo::routes::monitoring_settings {

inline constexpr const char* kMenu = "/";
inline constexpr const char* kNoiseSensitivity = "/monitoringsettings/noiseSensitivity";

}  // namespace quilo::routes::monitoring_settings
