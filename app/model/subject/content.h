// One recorded video. Times are kept as the backend writes them.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct Content {
  std::string objectUuid;
  std::string url;
  std::optional<std::string> contentType;
  std::optional<std::string> createdAt;
  std::optional<std::string> objectName;
  std::optional<std::string> subjectUuid;
  std::optional<std::string> uploadCompletedAt;

  bool operator==(const Content&) const = default;

  nlohmann::ordered_json toJson() const;
  static Content fromMap(const nlohmann::json& map);
};

}  // namespace quilo
