// Backend answers as the program reads them: JSON with the depth limit, then one of the API
// records, written back again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/exceptions.h"
#include "base/json_parse.h"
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
#include "model/server/server.h"
#include "model/server/server_settings_response.h"
#include "model/subject/api_subject.h"
#include "model/subject/content.h"
#include "model/subject/content_list_response.h"
#include "model/subject/delete_subject_videos_request.h"
#include "model/subject/subject_request.h"
#include "model/subject/subject_video_count.h"
#include "read_records.h"

using namespace quilo;

using fuzz::readAs;

// Runs one input through parsing, reading and writing. An empty input stops at once because
// bytes[0] must exist; a single byte goes on with an empty body. Parsing comes first, so the
// record readers see only text that parseJson accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the record; the rest is the body.
  try {
    // A refusal thrown here skips the records and lands in the outer catch, since readAndWrite
    // already catches the records' own refusals. An exception of another kind escapes both and
    // ends the run as a finding.
    const auto data = parseJson(std::string_view(reinterpret_cast<const char*>(bytes + 1), size - 1));
    // The selector wraps at the 32 records listed: byte 35 gives 35 % 32 = 3, counted from zero,
    // which is ResetPasswordRequest. Reordering or extending the list changes which record a saved
    // input reaches.
    readAs<LoginRequest, RegisterUserRequest, SocialLoginRequest, ResetPasswordRequest, ChangePasswordRequest,
           RefreshTokenRequest, Token, UserResponse, RegisterDeviceRequest, UpdateDeviceRequest, DeviceResponse,
           PlatformResponseDto, DevicesResponse, Capabilities, Camera, GeneratePairingCodeRequest,
           ConsumePairingCodeRequest, PairingCodeResponse, Server, ServerSettingsResponse, ApiSubject, SubjectRequest,
           SubjectVideoCount, Content, ContentListResponse, DeleteSubjectVideosRequest, UpdateFcmTokenRequest,
           SubscribeNotificationsRequest, SubscribeGroupBroadcastRequest, FeedbackRequest, ErrorResponse, LogEntity>(
        bytes[0], data);
  } catch (const Exception&) {
  }
  // Refused and accepted inputs both return 0, which lets libFuzzer keep either in its corpus.
  return 0;
}
