// A device's platform as the backend records it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quilo {

struct PlatformResponseDto {
  std::string name;
  std::string apiKey;

  bool operator==(const PlatformResponseDto&) const = default;

  nlohmann::ordered_json toJson() const;
  static PlatformResponseDto fromMap(const nlohmann::json& map);
};

}  // namespace quilo
