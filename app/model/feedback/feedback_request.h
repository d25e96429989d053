// A feedback message, optionally with a reply address, an image and the application log.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct FeedbackRequest {
  std::string message;
  std::string category;
  std::optional<std::string> email;
  std::optional<std::string> image;
  std::optional<std::string> log;

  bool operator==(const FeedbackRequest&) const = default;

  nlohmann::ordered_json toJson() const;
  static FeedbackRequest fromMap(const nlohmann::json& map);
};

}  // namespace quilo
