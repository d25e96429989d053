// The WebRTC engine on GStreamer webrtcbin.
#pragma once

#include <memory>

#include "plugin_api/webrtc_engine.h"

namespace quilo_webrtc {

// Initialises GStreamer on first use. Call from the main thread.
std::shared_ptr<plugin_api::webrtc::WebRtcEngine> createGstWebRtcEngine();

}  // namespace quilo_webrtc
