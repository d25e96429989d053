/*
 * Maps a subject and its video ids to and from JSON. Subject failures carry the outer path, e.g.
 * "SubjectVideoCount.subjectResponseDto: ApiSubject.name is missing".
 */
#include "model/subject/subject_video_count.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json SubjectVideoCount::toJson() const {
  nlohmann::ordered_json j;
  j["subjectResponseDto"] = subjectResponseDto.toJson();
  j["videoUuids"] = videoUuids;
  // Written from its own field, not computed from videoUuids.
  j["videoCount"] = videoCount;
  return j;
}

SubjectVideoCount SubjectVideoCount::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "SubjectVideoCount");
  return SubjectVideoCount{
      .subjectResponseDto = r.requiredRecord<ApiSubject>("subjectResponseDto"),
      .videoUuids = r.requiredStringList("videoUuids"),
      .videoCount = r.requiredInt("videoCount"),
  };
}

}  // namespace quilo
