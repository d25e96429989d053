/*
 * Writes a feedback message as JSON and reads it back through the same five keys.
 */
#include "model/feedback/feedback_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json FeedbackRequest::toJson() const {
  nlohmann::ordered_json j;
  j["message"] = message;
  j["category"] = category;
  // The optional parts appear only when set; an empty string counts as set and is written as "".
  if (email) j["email"] = *email;
  if (image) j["image"] = *image;
  if (log) j["log"] = *log;
  return j;
}

FeedbackRequest FeedbackRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "FeedbackRequest");
  return FeedbackRequest{
      .message = r.requiredString("message"),
      .category = r.requiredString("category"),
      .email = r.optionalString("email"),
      .image = r.optionalString("image"),
      .log = r.optionalString("log"),
  };
}

}  // namespace quilo
