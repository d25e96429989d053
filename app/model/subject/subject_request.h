// Creates or updates a baby.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct SubjectRequest {
  std::string name;
  std::string avatarType;  // an AvatarType raw value

  bool operator==(const SubjectRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static SubjectRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
