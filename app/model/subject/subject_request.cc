/*
 * Maps name and avatar text to and from JSON; both are required, but avatarType is not checked
 * against the known raw values here.
 */
#include "model/subject/subject_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json SubjectRequest::toJson() const {
  nlohmann::ordered_json j;
  j["name"] = name;
  j["avatarType"] = avatarType;
  return j;
}

SubjectRequest SubjectRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "SubjectRequest");
  return SubjectRequest{
      .name = r.requiredString("name"),
      .avatarType = r.requiredString("avatarType"),
  };
}

}  // namespace quilo
