/*
 * Builds JSON bodies from stored records and from errors. The functions only read their arguments
 * and share no state; userResponseJson nests what tokenJson returns. OrderedJson keeps members in
 * the order of assignment, so moving a line changes the output. Optional members are left out when
 * unset and are not sent as null or empty.
 */
#include "wire.h"

#include "crypto_util.h"

namespace sandbox {

OrderedJson tokenJson(const Session& session) {
  OrderedJson token;
  token["accessToken"] = session.accessToken;
  token["refreshToken"] = session.refreshToken;
  token["tokenType"] = "Bearer";
  return token;
}

// Copies chosen members one by one, which keeps the salt, the password hash and the Google id out
// of the body.
OrderedJson userResponseJson(const User& user, const Session& session) {
  OrderedJson j;
  j["email"] = user.email;
  j["groupUUID"] = user.groupUuid;
  j["token"] = tokenJson(session);
  j["appUserUUID"] = user.uuid;
  j["newsletterAllowed"] = user.newsletterAllowed;
  j["verifiedEmail"] = user.verifiedEmail;
  if (!user.signupChannel.empty()) j["signupChannel"] = user.signupChannel;
  return j;
}

OrderedJson deviceResponseJson(const Device& device) {
  OrderedJson platform;
  platform["name"] = device.platform;
  platform["apiKey"] = device.apiKey;
  OrderedJson j;
  j["uuid"] = device.uuid;
  j["deviceType"] = device.deviceType;
  j["name"] = device.name;
  j["platformResponseDTO"] = platform;
  // Sent as a string even when it holds JSON text, just as it is stored.
  if (device.capabilities) j["capabilities"] = *device.capabilities;
  return j;
}

OrderedJson apiSubjectJson(const Subject& subject) {
  OrderedJson j;
  j["uuid"] = subject.uuid;
  j["name"] = subject.name;
  j["avatarType"] = subject.avatarType;
  return j;
}

OrderedJson contentJson(const Video& video, const std::string& origin) {
  OrderedJson j;
  j["objectUuid"] = video.objectUuid;
  // The link is built from the caller's origin, not stored: origin O and uuid U give O/media/U.
  j["url"] = origin + "/media/" + video.objectUuid;
  if (!video.contentType.empty()) j["contentType"] = video.contentType;
  // Zero stands for an unknown time and would otherwise appear as a date in 1970.
  if (video.createdAt != 0) j["createdAt"] = formatTimestamp(video.createdAt);
  if (!video.objectName.empty()) j["objectName"] = video.objectName;
  j["subjectUuid"] = video.subjectUuid;
  if (video.uploadCompletedAt != 0) {
    j["uploadCompletedAt"] = formatTimestamp(video.uploadCompletedAt);
  }
  return j;
}

OrderedJson errorResponseJson(int status, ApiErrorCode code, const std::string& message, const std::string& path) {
  OrderedJson j;
  // The number of the enum value goes out, so renumbering ApiErrorCode changes what clients
  // receive.
  j["errorCode"] = static_cast<int>(code);
  j["status"] = status;
  j["exception"] = exceptionName(code);
  if (!message.empty()) j["message"] = message;
  if (!path.empty()) j["path"] = path;
  return j;
}

}  // namespace sandbox
