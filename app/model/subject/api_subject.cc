/*
 * Maps a subject to and from JSON. avatarType travels as plain text, so a value this build does
 * not know survives a round trip unchanged, even though getAvatarType reports default1 for it.
 */
#include "model/subject/api_subject.h"

#include "model/record_reader.h"

namespace quilo {

AvatarType ApiSubject::getAvatarType() const { return avatar_type::fromRawValue(avatarType); }

nlohmann::ordered_json ApiSubject::toJson() const {
  nlohmann::ordered_json j;
  j["uuid"] = uuid;
  j["name"] = name;
  j["avatarType"] = avatarType;
  return j;
}

ApiSubject ApiSubject::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "ApiSubject");
  return ApiSubject{
      .uuid = r.requiredString("uuid"),
      .name = r.requiredString("name"),
      .avatarType = r.requiredString("avatarType"),
  };
}

}  // namespace quilo
