// Deletes recorded videos by id.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quilo {

struct DeleteSubjectVideosRequest {
  // Order and repeats are kept, since reading uses requiredStringList and not the set variant; an
  // empty list is accepted.
  std::vector<std::string> objectUuids;

  bool operator==(const DeleteSubjectVideosRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static DeleteSubjectVideosRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
