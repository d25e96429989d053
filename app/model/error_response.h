// The backend's error body of a failed response.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct ErrorResponse {
  std::int64_t errorCode = 0;
  std::int64_t status = 0;
  std::optional<std::string> exception;
  std::optional<std::string> message;
  std::optional<std::string> path;

  bool operator==(const ErrorResponse&) const = default;

  nlohmann::ordered_json toJson() const;
  // Throws FormatException when "errorCode" or "status" is missing or of the wrong kind.
  static ErrorResponse fromMap(const nlohmann::json& map);
};

}  // namespace quilo
