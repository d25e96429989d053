/*
 * Maps one page of videos to and from JSON, with each list item handled by Content. Every key is
 * required, and one bad item fails the whole page with its index, e.g.
 * "ContentListResponse.s3ContentResponseDtoList[2]: Content.url is missing".
 */
#include "model/subject/content_list_response.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json ContentListResponse::toJson() const {
  nlohmann::ordered_json j;
  j["first"] = first;
  j["last"] = last;
  j["number"] = number;
  j["numberOfElements"] = numberOfElements;
  j["s3ContentResponseDtoList"] = json_read::recordList(s3ContentResponseDtoList);
  j["size"] = size;
  j["totalElements"] = totalElements;
  j["totalPages"] = totalPages;
  return j;
}

ContentListResponse ContentListResponse::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "ContentListResponse");
  // The counts are taken as sent; none is compared with the length of the list.
  return ContentListResponse{
      .first = r.requiredBool("first"),
      .last = r.requiredBool("last"),
      .number = r.requiredInt("number"),
      .numberOfElements = r.requiredInt("numberOfElements"),
      .s3ContentResponseDtoList = r.requiredRecordList<Content>("s3ContentResponseDtoList"),
      .size = r.requiredInt("size"),
      .totalElements = r.requiredInt("totalElements"),
      .totalPages = r.requiredInt("totalPages"),
  };
}

}  // namespace quilo
