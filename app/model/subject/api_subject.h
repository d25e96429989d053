// A monitored baby as the backend records it (the backend calls it a subject).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/subject/avatar_type.h"

namespace quilo {

struct ApiSubject {
  std::string uuid;
  std::string name;
  std::string avatarType;  // an AvatarType raw value, kept as sent

  bool operator==(const ApiSubject&) const = default;

  // `default1` when "avatarType" is no known raw value.
  AvatarType getAvatarType() const;

  nlohmann::ordered_json toJson() const;
  static ApiSubject fromMap(const nlohmann::json& map);
};

}  // namespace quilo
