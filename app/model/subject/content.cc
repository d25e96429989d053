/*
 * Maps one video entry to and from JSON. Only objectUuid and url are required; the other five
 * fields are optional, and the two times pass through as unparsed text.
 */
#include "model/subject/content.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json Content::toJson() const {
  nlohmann::ordered_json j;
  j["objectUuid"] = objectUuid;
  j["url"] = url;
  // From here on, an unset field gets no key at all, so a reader sees it as absent and not as
  // null.
  if (contentType) j["contentType"] = *contentType;
  if (createdAt) j["createdAt"] = *createdAt;
  if (objectName) j["objectName"] = *objectName;
  if (subjectUuid) j["subjectUuid"] = *subjectUuid;
  if (uploadCompletedAt) j["uploadCompletedAt"] = *uploadCompletedAt;
  return j;
}

Content Content::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "Content");
  return Content{
      .objectUuid = r.requiredString("objectUuid"),
      .url = r.requiredString("url"),
      .contentType = r.optionalString("contentType"),
      .createdAt = r.optionalString("createdAt"),
      .objectName = r.optionalString("objectName"),
      .subjectUuid = r.optionalString("subjectUuid"),
      .uploadCompletedAt = r.optionalString("uploadCompletedAt"),
  };
}

}  // namespace quilo
