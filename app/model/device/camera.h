// One camera of a child unit.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/device/camera_orientation.h"

namespace quilo {

struct Camera {
  std::string id;
  std::string orientation;  // a CameraOrientation name
  std::string torch;

  bool operator==(const Camera&) const = default;

  // Throws FormatException when "orientation" names no CameraOrientation.
  CameraOrientation cameraOrientation() const;

  nlohmann::ordered_json toJson() const;
  static Camera fromMap(const nlohmann::json& map);
};

}  // namespace quilo
