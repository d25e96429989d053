/*
 * Converts a camera to and from JSON, keeping the orientation as text until a caller asks for the
 * enum value.
 */
#include "model/device/camera.h"

#include "base/exceptions.h"
#include "model/record_reader.h"

namespace quilo {

// The name is checked here and not in fromMap: a camera with orientation "left" can be read, but
// this call throws.
CameraOrientation Camera::cameraOrientation() const {
  if (auto value = camera_orientation::fromName(orientation)) return *value;
  throw FormatException("Camera.orientation \"" + orientation + "\" is no camera orientation");
}

nlohmann::ordered_json Camera::toJson() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["orientation"] = orientation;
  j["torch"] = torch;
  return j;
}

Camera Camera::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "Camera");
  return Camera{
      .id = r.requiredString("id"),
      .orientation = r.requiredString("orientation"),
      .torch = r.requiredString("torch"),
  };
}

}  // namespace quilo
