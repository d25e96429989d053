/*
 * Maps the id list to and from JSON. The key must hold an array of strings; one item of another
 * type fails the whole read.
 */
#include "model/subject/delete_subject_videos_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json DeleteSubjectVideosRequest::toJson() const {
  nlohmann::ordered_json j;
  j["objectUuids"] = objectUuids;
  return j;
}

DeleteSubjectVideosRequest DeleteSubjectVideosRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "DeleteSubjectVideosRequest");
  return DeleteSubjectVideosRequest{.objectUuids = r.requiredStringList("objectUuids")};
}

}  // namespace quilo
