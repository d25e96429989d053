/*
 * Checks the JSON form of the model records, mostly from one table. A row pairs a record's reading
 * function, made from reread<T>, with a full and a minimal text. The first three tests run the
 * rows through that function: with the texts as they are, with nulls and an unknown member put in,
 * and with required members taken out. The remaining tests use hand-made input, where the exact
 * error message or the behaviour of the serializer registry matters. The text constants are built
 * from one another, so a change to one reaches the rows that contain it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/exceptions.h"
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

using namespace quilo;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

template <typename T>
std::string text(const T& value) {
  // Some records' toJson() gives finished text, others a JSON value. The test has to be `if
  // constexpr`, because a std::string has no dump() and the unused branch must not be compiled for
  // it.
  if constexpr (std::is_same_v<decltype(value.toJson()), std::string>) {
    return value.toJson();
  } else {
    return value.toJson().dump();
  }
}

// Reads `map` as T, checks that the registry and a second reading agree, and gives the written text.
template <typename T>
std::string reread(const json& map) {
  // Bad input throws FormatException here, before any expectation runs; the test for missing
  // members relies on that exception leaving reread.
  const T value = T::fromMap(map);
  const std::string written = text(value);
  EXPECT_EQ(serializers().read<T>(map), value);
  // The registry gives a JSON value even where toJson() gives text, so it is dumped first.
  // Comparing text and not values also checks that both ways write the members in the same order.
  EXPECT_EQ(serializers().write(value).dump(), written);
  // Closes the circle: nothing that equality looks at may be lost in the written text.
  EXPECT_EQ(T::fromMap(json::parse(written)), value);
  return written;
}

// The texts are compared character by character with what the record writes, so they must have the
// compact form of dump(): no spaces between members, and members in the writer's order.
struct Row {
  const char* record;
  // Holds reread<T> for the row's record. The common function type lets rows for different records
  // share one vector.
  std::function<std::string(const json&)> reread;
  std::string full;     // every member, in written order
  std::string minimal;  // required members only
};

const std::string kTokenFull = R"({"accessToken":"a","refreshToken":"r","tokenType":"Bearer","scope":"s"})";
const std::string kTokenMin = R"({"accessToken":"a","refreshToken":"r","tokenType":"Bearer"})";
// Copies kTokenFull while the file's constants are being initialised, which happens from top to
// bottom, so the token texts have to stay above the user texts. The same goes for the device texts
// and kPlatform.
const std::string kUserFull =
    R"({"email":"a@b.c","groupUUID":"g1","token":)" + kTokenFull +
    R"(,"appUserUUID":"u1","newsletterAllowed":true,"verifiedEmail":false,"signupChannel":"EMAIL"})";
// The two flags have the opposite values of those in kUserFull, so each is read and written in
// both states.
const std::string kUserMin = R"({"email":"a@b.c","groupUUID":"g1","token":)" + kTokenMin +
                             R"(,"appUserUUID":"u1","newsletterAllowed":false,"verifiedEmail":true})";
const std::string kPlatform = R"({"name":"android","apiKey":"k"})";
// The capabilities member is a string that contains "{}", not a nested object, and has to come
// back with its quotes.
const std::string kDeviceFull = R"({"uuid":"d2","deviceType":"Pixel 7","name":"Nursery","platformResponseDTO":)" +
                                kPlatform + R"(,"capabilities":"{}"})";
const std::string kDeviceMin =
    R"({"uuid":"d3","deviceType":"iPad","name":"Cot","platformResponseDTO":)" + kPlatform + "}";
const std::string kCamera = R"({"id":"0","orientation":"back","torch":"on"})";
const std::string kServerFull =
    R"({"hostname":"mqtt.example","port":1883,"user":"u","password":"p","sslPort":8883,"wssPath":"/mqtt","wssPort":443})";
// Hostname and port are the required members; the other five in kServerFull may be absent.
const std::string kServerMin = R"({"hostname":"mqtt.example","port":1883})";
const std::string kSubject = R"({"uuid":"s1","name":"Ema","avatarType":"DEFAULT_2"})";
// The two times are written differently, one with milliseconds and "+00:00", the other with "Z".
// Both must come back exactly as they were, so reading may not bring them to a common form.
const std::string kContentFull =
    R"({"objectUuid":"v1","url":"https://cdn.example/v1.mp4","contentType":"video/mp4","createdAt":"2024-03-01T10:00:00.000+00:00","objectName":"v1.mp4","subjectUuid":"s1","uploadCompletedAt":"2024-03-01T10:00:05Z"})";
const std::string kContentMin = R"({"objectUuid":"v2","url":"https://cdn.example/v2.mp4"})";

const std::vector<Row>& rows() {
  // A new record needs a row here to be covered by the three table tests. Where nothing is
  // optional, both texts are the same. A list in a minimal text is required even when empty, as in
  // DevicesResponse; ServerSettingsResponse has no required member, so its minimal text is "{}".
  // An optional member may also stand first, like the id of LogEntity.
  static const std::vector<Row> table = {
      {"LoginRequest", reread<LoginRequest>, R"({"deviceUUID":"d1","username":"a@b.c","password":"pw"})",
       R"({"deviceUUID":"d1","username":"a@b.c","password":"pw"})"},
      {"RegisterUserRequest", reread<RegisterUserRequest>,
       R"({"deviceUUID":"d1","username":"a@b.c","password":"pw","isNewsletterAllowed":true,"hasAppSpecificContent":false,"isMocAnonymousUser":false})",
       R"({"deviceUUID":"d1","username":"a@b.c","password":"pw","isNewsletterAllowed":true,"hasAppSpecificContent":false,"isMocAnonymousUser":false})"},
      {"SocialLoginRequest", reread<SocialLoginRequest>, R"({"deviceUUID":"d1","token":"idt"})",
       R"({"deviceUUID":"d1","token":"idt"})"},
      {"ResetPasswordRequest", reread<ResetPasswordRequest>, R"({"lang":"de","username":"a@b.c"})",
       R"({"lang":"de","username":"a@b.c"})"},
      {"ChangePasswordRequest", reread<ChangePasswordRequest>, R"({"oldPassword":"o","newPassword":"n"})",
       R"({"oldPassword":"o","newPassword":"n"})"},
      {"RefreshTokenRequest", reread<RefreshTokenRequest>, R"({"refreshToken":"r"})", R"({"refreshToken":"r"})"},
      {"Token", reread<Token>, kTokenFull, kTokenMin},
      {"UserResponse", reread<UserResponse>, kUserFull, kUserMin},
      {"RegisterDeviceRequest", reread<RegisterDeviceRequest>,
       R"({"deviceType":"Debian GNU/Linux 12","name":"Debian GNU/Linux","capabilities":"{}"})",
       R"({"deviceType":"Debian GNU/Linux 12","name":"Debian GNU/Linux"})"},
      {"UpdateDeviceRequest", reread<UpdateDeviceRequest>, R"({"name":"Desk"})", R"({"name":"Desk"})"},
      {"PlatformResponseDto", reread<PlatformResponseDto>, kPlatform, kPlatform},
      {"DeviceResponse", reread<DeviceResponse>, kDeviceFull, kDeviceMin},
      {"DevicesResponse", reread<DevicesResponse>, R"({"devices":[)" + kDeviceFull + "," + kDeviceMin + "]}",
       R"({"devices":[]})"},
      {"Camera", reread<Camera>, kCamera, kCamera},
      {"Capabilities", reread<Capabilities>,
       R"({"cameras":[)" + kCamera +
           R"(,{"id":"1","orientation":"front","torch":"off"}],"codecs":["VP8","H264"],"isMotionDetectionSupported":true,"isMotionRecordingSupported":false,"isMotionSirenSupported":true,"isPlaybackSupported":false,"isAudioAnalysisSupported":true})",
       R"({"cameras":[],"codecs":[],"isMotionDetectionSupported":false,"isMotionRecordingSupported":false,"isMotionSirenSupported":false,"isPlaybackSupported":false,"isAudioAnalysisSupported":false})"},
      {"GeneratePairingCodeRequest", reread<GeneratePairingCodeRequest>, R"({"deviceUUID":"d1","groupUUID":"g1"})",
       R"({"deviceUUID":"d1"})"},
      {"ConsumePairingCodeRequest", reread<ConsumePairingCodeRequest>, R"({"deviceUUID":"d1","code":"01234"})",
       R"({"deviceUUID":"d1","code":"01234"})"},
      {"PairingCodeResponse", reread<PairingCodeResponse>, R"({"code":"01234","user":)" + kUserFull + "}",
       R"({"code":"01234","user":)" + kUserMin + "}"},
      {"Server", reread<Server>, kServerFull, kServerMin},
      {"ServerSettingsResponse", reread<ServerSettingsResponse>,
       R"({"mqttServer":)" + kServerFull + R"(,"mqttServers":[)" + kServerMin + "," + kServerFull +
           R"(],"stunServers":[)" + kServerMin + R"(],"turnServers":[)" + kServerFull + "]}",
       "{}"},
      {"ApiSubject", reread<ApiSubject>, kSubject, kSubject},
      {"SubjectRequest", reread<SubjectRequest>, R"({"name":"Ema","avatarType":"CUSTOMIZABLE"})",
       R"({"name":"Ema","avatarType":"CUSTOMIZABLE"})"},
      {"SubjectVideoCount", reread<SubjectVideoCount>,
       R"({"subjectResponseDto":)" + kSubject + R"(,"videoUuids":["v1","v2"],"videoCount":2})",
       R"({"subjectResponseDto":)" + kSubject + R"(,"videoUuids":[],"videoCount":0})"},
      {"Content", reread<Content>, kContentFull, kContentMin},
      {"ContentListResponse", reread<ContentListResponse>,
       R"({"first":true,"last":false,"number":0,"numberOfElements":2,"s3ContentResponseDtoList":[)" + kContentFull +
           "," + kContentMin + R"(],"size":20,"totalElements":41,"totalPages":3})",
       R"({"first":true,"last":true,"number":0,"numberOfElements":0,"s3ContentResponseDtoList":[],"size":20,"totalElements":0,"totalPages":0})"},
      {"DeleteSubjectVideosRequest", reread<DeleteSubjectVideosRequest>, R"({"objectUuids":["v1","v2"]})",
       R"({"objectUuids":[]})"},
      {"UpdateFcmTokenRequest", reread<UpdateFcmTokenRequest>, R"({"fcmToken":"f"})", R"({"fcmToken":"f"})"},
      {"SubscribeNotificationsRequest", reread<SubscribeNotificationsRequest>, R"({"fcmToken":"f","subjectUUID":"s1"})",
       R"({"fcmToken":"f","subjectUUID":"s1"})"},
      {"SubscribeGroupBroadcastRequest", reread<SubscribeGroupBroadcastRequest>,
       R"({"fcmToken":"f","groupBroadcastTopics":["t1","t2"]})", R"({"fcmToken":"f","groupBroadcastTopics":[]})"},
      {"FeedbackRequest", reread<FeedbackRequest>,
       R"({"message":"m","category":"feedback","email":"a@b.c","image":"aW1n","log":"bG9n"})",
       R"({"message":"m","category":"feedback"})"},
      {"ErrorResponse", reread<ErrorResponse>,
       R"({"errorCode":1,"status":404,"exception":"E","message":"m","path":"/p"})", R"({"errorCode":1,"status":404})"},
      {"LogEntity", reread<LogEntity>, R"({"id":7,"level":2,"timestamp":1700000000000,"type":3,"message":"m"})",
       R"({"level":2,"timestamp":1700000000000,"type":3,"message":"m"})"},
  };
  return table;
}

// Top-level members of `full` that `minimal` leaves out: the optional ones.
std::vector<std::string> optionalKeys(const Row& row) {
  const auto minimal = json::parse(row.minimal);
  const auto full = json::parse(row.full);
  std::vector<std::string> keys;
  for (auto it = full.begin(); it != full.end(); ++it) {
    // Nested records are not searched. For UserResponse the result is signupChannel alone: token
    // is in both texts, so its own optional scope is not reported.
    if (!minimal.contains(it.key())) keys.push_back(it.key());
  }
  return keys;
}

// Runs `read` and compares the whole message, not just the type of the exception. An exception of
// another type is not caught here and fails the calling test.
void expectFormatError(const std::function<void()>& read, const std::string& message) {
  try {
    read();
    // Records the failure without leaving the test, so a loop over several cases still reaches the
    // later ones.
    ADD_FAILURE() << "no FormatException, expected: " << message;
  } catch (const FormatException& e) {
    EXPECT_EQ(e.message(), message);
  }
}

}  // namespace

TEST(ApiRecords, FullAndMinimalRecordsRoundTripInMemberOrder) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.record);
    // json keeps object members sorted by name, so the order in row.full is already lost when the
    // record is read. LoginRequest, for example, gets deviceUUID, password, username and must
    // write deviceUUID, username, password. The order in the result can therefore come only from
    // the record's writer.
    EXPECT_EQ(row.reread(json::parse(row.full)), row.full);
    EXPECT_EQ(row.reread(json::parse(row.minimal)), row.minimal);
  }
}

TEST(ApiRecords, NullReadsAsAbsentAndUnknownMembersAreSkipped) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.record);
    auto withNulls = json::parse(row.full);
    // ordered_json keeps the members as they stand in the text. With json the expected text would
    // come out sorted and not match the written order.
    auto expected = ordered_json::parse(row.full);
    for (const auto& key : optionalKeys(row)) {
      // The member becomes null in the input but disappears from the expected text: a record
      // writes an empty optional member by leaving it out, not as null.
      withNulls[key] = nullptr;
      expected.erase(key);
    }
    // A nested value with mixed kinds, so that skipping has to pass over a whole subtree and not
    // just a single value.
    withNulls["unknownMember"] = json{{"nested", {1, 2.5, "x"}}};
    EXPECT_EQ(row.reread(withNulls), expected.dump());
  }
}

TEST(ApiRecords, EveryRequiredMemberMissingOrNullFailsTheReading) {
  for (const auto& row : rows()) {
    const auto minimal = json::parse(row.minimal);
    // The minimal text holds nothing but required members, so reading must fail without any one of
    // them. For ServerSettingsResponse the object is empty and the loop body does not run.
    for (const auto& [key, value] : minimal.items()) {
      SCOPED_TRACE(std::string(row.record) + "." + key);
      // Each change starts from a new copy. If members stayed removed from one round to the next,
      // the first gap would cause every later exception and prove nothing about the other members.
      auto missing = minimal;
      missing.erase(key);
      EXPECT_THROW(row.reread(missing), FormatException);
      auto null = minimal;
      null[key] = nullptr;
      EXPECT_THROW(row.reread(null), FormatException);
    }
  }
}

TEST(ApiRecords, FailuresNameThePathIntoNestedRecordsAndLists) {
  auto user = json::parse(kUserFull);
  // Breaks the innermost of three nested records, so the message has to pass through two enclosing
  // readers.
  user["token"].erase("accessToken");
  // The innermost reader reports "Token.accessToken is missing", and each enclosing one puts its
  // own record and member in front. The path therefore reads from the outside inwards.
  expectFormatError(
      [&] {
        PairingCodeResponse::fromMap(json{{"code", "1"}, {"user", user}});
      },
      "PairingCodeResponse.user: UserResponse.token: Token.accessToken is missing");

  auto devices = json::parse(R"({"devices":[)" + kDeviceFull + "," + kDeviceMin + "]}");
  // Only the second device is damaged. Items are counted from zero, so the message must say
  // devices[1] and not stop at the intact first one.
  devices["devices"][1]["platformResponseDTO"].erase("apiKey");
  expectFormatError(
      [&] { DevicesResponse::fromMap(devices); },
      "DevicesResponse.devices[1]: DeviceResponse.platformResponseDTO: PlatformResponseDto.apiKey is missing");

  auto settings = json::parse(R"({"turnServers":[)" + kServerMin + "," + kServerMin + "]}");
  // Equal to a whole number, but stored as a floating-point value. The reader goes by the stored
  // kind, so 3478.0 is refused where 3478 would pass.
  settings["turnServers"][1]["port"] = 3478.0;
  expectFormatError([&] { ServerSettingsResponse::fromMap(settings); },
                    "ServerSettingsResponse.turnServers[1]: Server.port is not an integer");
}

// Values are not converted to the kind a member needs: 5 is not taken as "5", nor "true" as true.
// An optional member is no exception. It may be absent or null, but a present value of the wrong
// kind fails the reading and is not treated as absent.
TEST(ApiRecords, MembersOfTheWrongKindFailTheReading) {
  struct Case {
    const char* what;
    // The reading is wrapped in a function so that it runs inside expectFormatError; done while
    // the table is being built, it would throw outside the try block.
    std::function<void()> read;
    const char* message;
  };
  // The messages differ by who notices the problem. A nested value that is not an object is
  // reported by the nested record's reader, behind the member's path. A value that is not a list
  // is reported by the record that holds it, without an index, and a bad item in a list with its
  // index.
  const Case cases[] = {
      {"integer for text", [] { RefreshTokenRequest::fromMap(json::parse(R"({"refreshToken":5})")); },
       "RefreshTokenRequest.refreshToken is not a string"},
      {"real for integer", [] { Server::fromMap(json::parse(R"({"hostname":"h","port":1883.0,"user":"u"})")); },
       "Server.port is not an integer"},
      {"real for optional integer",
       [] { Server::fromMap(json::parse(R"({"hostname":"h","port":1883,"user":"u","sslPort":8883.5})")); },
       "Server.sslPort is not an integer"},
      {"text for flag",
       [] {
         UserResponse::fromMap(json::parse(R"({"email":"e","groupUUID":"g","token":)" + kTokenMin +
                                           R"(,"appUserUUID":"u","newsletterAllowed":"true","verifiedEmail":false})"));
       },
       "UserResponse.newsletterAllowed is not a boolean"},
      {"text for nested record", [] { PairingCodeResponse::fromMap(json::parse(R"({"code":"1","user":"u"})")); },
       "PairingCodeResponse.user: UserResponse is not an object"},
      {"object for list", [] { DevicesResponse::fromMap(json::parse(R"({"devices":{}})")); },
       "DevicesResponse.devices is not a list"},
      {"integer in a text list",
       [] {
         SubjectVideoCount::fromMap(
             json::parse(R"({"subjectResponseDto":)" + kSubject + R"(,"videoUuids":["v1",2],"videoCount":2})"));
       },
       "SubjectVideoCount.videoUuids[1] is not a string"},
      {"body not an object", [] { ApiSubject::fromMap(json::parse("[]")); }, "ApiSubject is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectFormatError(c.read, c.message);
  }
}

TEST(ApiRecords, StoredRecordsReadFromTextAndRejectTextThatIsNotJson) {
  EXPECT_EQ(UserResponse::fromJson(kUserFull), UserResponse::fromMap(json::parse(kUserFull)));
  // No settings member is required, so an empty object is a valid stored record and equals a
  // default-constructed one.
  EXPECT_EQ(ServerSettingsResponse::fromJson("{}"), ServerSettingsResponse{});
  EXPECT_THROW(UserResponse::fromJson("{\"email\":"), FormatException);
  // Empty text is not taken as an empty object: it is not JSON, and fails even for a record
  // without required members.
  EXPECT_THROW(ServerSettingsResponse::fromJson(""), FormatException);
  // This text is valid JSON of the wrong kind. It gives the same exception type as broken text, so
  // a caller needs one handler for both.
  EXPECT_THROW(ServerSettingsResponse::fromJson("[]"), FormatException);
}

TEST(Serializers, ListsNameTheFailingItemAndUnregisteredTypesAreProgrammingErrors) {
  const auto subjects = serializers().readList<ApiSubject>(json::parse("[" + kSubject + "," + kSubject + "]"));
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(serializers().writeList(subjects).dump(), "[" + kSubject + "," + kSubject + "]");

  // A bare list has no record or member to name, so the path begins with the index, unlike
  // "DevicesResponse.devices[1]" above.
  expectFormatError([] { serializers().readList<ApiSubject>(json::parse(R"([)" + kSubject + R"(,{"uuid":"s2"}])")); },
                    "[1]: ApiSubject.name is missing");
  // A single object is refused and not read as a list of one.
  EXPECT_THROW(serializers().readList<ApiSubject>(json::parse(kSubject)), FormatException);

  // Has fromMap and toJson in the shape the registry's templates use, so the calls below compile
  // and fail only at run time, for want of a registration. They throw std::logic_error, where bad
  // input gives FormatException.
  struct Unregistered {
    static Unregistered fromMap(const json&) { return {}; }
    ordered_json toJson() const { return ordered_json::object(); }
  };
  EXPECT_FALSE(serializers().has<Unregistered>());
  EXPECT_TRUE(serializers().has<LogEntity>());
  EXPECT_THROW(serializers().read<Unregistered>(json::object()), std::logic_error);
  EXPECT_THROW(serializers().write(Unregistered{}), std::logic_error);
  // The log entry's writer gives the JSON object, not its text.
  EXPECT_TRUE(serializers().write(LogEntity{.level = 1, .timestamp = 2, .type = 3, .message = "m"}).is_object());
}
