// One page of recorded videos.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/subject/content.h"

namespace quilo {

// The defaults serve pages built in code, as fromMap requires every key.
struct ContentListResponse {
  bool first = false;
  bool last = false;
  std::int64_t number = 0;
  // Independent of the list below: code that adds or removes items must update this count itself.
  std::int64_t numberOfElements = 0;
  std::vector<Content> s3ContentResponseDtoList;
  std::int64_t size = 0;
  std::int64_t totalElements = 0;
  std::int64_t totalPages = 0;

  bool operator==(const ContentListResponse&) const = default;

  nlohmann::ordered_json toJson() const;
  static ContentListResponse fromMap(const nlohmann::json& map);
};

}  // namespace quilo
