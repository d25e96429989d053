/*
 * Fills the JSON registry with the record types the application exchanges or stores, grouped by
 * purpose. The full headers are included because the registration is by type, through a template.
 * Records that occur inside others, such as Token, are registered beside the records that hold
 * them.
 */
#include "model/api_records.h"

#include "model/auth/change_password_request.h"
#include "model/auth/login_request.h"
#include "model/auth/refresh_token_request.h"
#include "model/auth/register_user_request.h"
#include "model/auth/reset_password_request.h"
#include "model/auth/social_login_request.h"
#include "model/auth/token.h"
#include "model/auth/user_response.h"
#include "model/device/camera.h"
#include "model/device/capabilities.h"
#include "model/device/device_response.h"
#include "model/device/devices_response.h"
#include "model/device/platform_response_dto.h"
#include "model/device/register_device_request.h"
#include "model/device/update_device_request.h"
#include "model/error_response.h"
#include "model/feedback/feedback_request.h"
#include "model/log_entity.h"
#include "model/notifications/subscribe_group_broadcast_request.h"
#include "model/notifications/subscribe_notifications_request.h"
#include "model/notifications/update_fcm_token_request.h"
#include "model/pairing/consume_pairing_code_request.h"
#include "model/pairing/generate_pairing_code_request.h"
#include "model/pairing/pairing_code_response.h"
#include "model/serializers.h"
#include "model/server/server.h"
#include "model/server/server_settings_response.h"
#include "model/subject/api_subject.h"
#include "model/subject/content.h"
#include "model/subject/content_list_response.h"
#include "model/subject/delete_subject_videos_request.h"
#include "model/subject/subject_request.h"
#include "model/subject/subject_video_count.h"

namespace quilo {

// Each call names a type and passes no object, so what the registry learns comes from the type
// itself. A new record needs its header above and a line here.
void registerApiRecords(Serializers& s) {
  // Sign-in
  s.add<LoginRequest>();
  s.add<RegisterUserRequest>();
  s.add<SocialLoginRequest>();
  s.add<ResetPasswordRequest>();
  s.add<ChangePasswordRequest>();
  s.add<RefreshTokenRequest>();
  s.add<Token>();
  // UserResponse holds a Token but converts it through Token's own toJson, not through this
  // registry.
  s.add<UserResponse>();
  // Devices
  s.add<RegisterDeviceRequest>();
  s.add<UpdateDeviceRequest>();
  // DeviceResponse nests a PlatformResponseDto and is itself the element type of DevicesResponse;
  // all three are registered separately.
  s.add<DeviceResponse>();
  s.add<PlatformResponseDto>();
  s.add<DevicesResponse>();
  // Within a DeviceResponse the capabilities are a string of JSON text, which
  // Capabilities::fromJson decodes on request.
  s.add<Capabilities>();
  s.add<Camera>();
  // Pairing codes
  s.add<GeneratePairingCodeRequest>();
  s.add<ConsumePairingCodeRequest>();
  s.add<PairingCodeResponse>();
  // Server settings
  s.add<Server>();
  s.add<ServerSettingsResponse>();
  // Babies and recorded videos
  s.add<ApiSubject>();
  s.add<SubjectRequest>();
  s.add<SubjectVideoCount>();
  s.add<Content>();
  s.add<ContentListResponse>();
  s.add<DeleteSubjectVideosRequest>();
  // Notification subscriptions
  s.add<UpdateFcmTokenRequest>();
  s.add<SubscribeNotificationsRequest>();
  s.add<SubscribeGroupBroadcastRequest>();
  // Feedback
  s.add<FeedbackRequest>();
  // Error body and log entry
  s.add<ErrorResponse>();
  s.add<LogEntity>();
}

}  // namespace quilo
