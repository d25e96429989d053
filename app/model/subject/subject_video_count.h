// The recorded videos of one baby.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/subject/api_subject.h"

namespace quilo {

struct SubjectVideoCount {
  ApiSubject subjectResponseDto;
  std::vector<std::string> videoUuids;
  // Not derived from videoUuids, so code that changes the ids must set it too.
  std::int64_t videoCount = 0;

  // Compares the ids in order: the same ids arranged differently are unequal.
  bool operator==(const SubjectVideoCount&) const = default;

  nlohmann::ordered_json toJson() const;
  static SubjectVideoCount fromMap(const nlohmann::json& map);
};

}  // namespace quilo
