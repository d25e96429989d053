// Route names of the main router and of the nested routers.
#pragma once

namespace quilo::routes {

inline constexpr const char* kSplash = "/";
inline constexpr const char* kOnboarding = "/onboarding";
inline constexpr const char* kAuth = "/auth";
inline constexpr const char* kPairOptions = "/pairOptions";
inline constexpr const char* kLogin = "/login";
inline constexpr const char* kRegister = "/register";
inline constexpr const char* kResetPassword = "/resetPassword";
inline constexpr const char* kProducer = "/producer";
inline constexpr const char* kConsumer = "/consumer";
inline constexpr const char* kHome = "/home";
inline constexpr const char* kChangePassword = "/changePassword";
inline constexpr const char* kAccountRegister = "/account/register";
inline constexpr const char* kAccountLogin = "/account/login";
inline constexpr const char* kLogs = "/logs";
// The monitoring screen; its extra value is the list of babies (std::vector<ApiSubject>).
inline constexpr const char* kMaster = "/master";

}  // namespace quilo::routes

// Routes of the settings dialog's own router.
namespace quilo::routes::settings {

inline constexpr const char* kMenu = "/";
inline constexpr const char* kSubjects = "/settings/subjects";
inline constexpr const char* kAccount = "/settings/account";
inline constexpr const char* kChangePassword = "/changePassword";
inline constexpr const char* kDevices = "/settings/devices";
inline constexpr const char* kProducer = "/settings/producer";

}  // namespace quilo::routes::settings

// Routes of the monitoring-settings dialog's own router.
namespace quilo::routes::monitoring_settings {

inline constexpr const char* kMenu = "/";
inline constexpr const char* kNoiseSensitivity = "/monitoringsettings/noiseSensitivity";

}  // namespace quilo::routes::monitoring_settings

// Routes of the add-device dialog's own router: an empty base under the code producer, so the
// producer can pop (back, or paired) and the dialog closes with it.
namespace quilo::routes::add_device {

inline constexpr const char* kBase = "/";
inline constexpr const char* kProducer = "/addDevice/producer";

}  // namespace quilo::routes::add_device
