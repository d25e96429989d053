// How the application module reaches the WebRTC engine that the runner's plugin binds.
#pragma once

#include <memory>

#include "plugin_api/webrtc_engine.h"

namespace quilo {

// The engine in use: the override when one is set, else the plugin's channel; nullptr when
// neither exists (a module running without the runner).
std::shared_ptr<plugin_api::WebRtcEngine> webRtcEngine();

// Replaces the engine for every later lookup (tests); nullptr goes back to the plugin's.
void setWebRtcEngineOverride(std::shared_ptr<plugin_api::WebRtcEngine> engine);

}  // namespace quilo
