#pragma once

#include <string>

namespace plugin_api {

inline constexpr const char* kWebRtcChannel = "quilo/webrtc";

// The WebRTC engine: peer connections, capture and rendering.
class WebRtcEngine {
 public:
  virtual ~WebRtcEngine() = default;
  virtual std::string engineVersion() const = 0;
};

}  // namespace plugin_api
