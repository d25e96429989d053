/*
 * Looks the engine up anew on each call: an override kept in a function-local static wins, and
 * without one the request goes to the plugin's channel under kWebRtcChannel.
 */
#include "core/webrtc/webrtc_engine_access.h"

#include <utility>

#include "base/channels.h"

namespace quilo {

namespace {
std::shared_ptr<plugin_api::WebRtcEngine>& engineOverride() {
  static std::shared_ptr<plugin_api::WebRtcEngine> engine;
  return engine;
}
}  // namespace

std::shared_ptr<plugin_api::WebRtcEngine> webRtcEngine() {
  if (auto engine = engineOverride()) return engine;
  return channel<plugin_api::WebRtcEngine>(plugin_api::kWebRtcChannel);
}

void setWebRtcEngineOverride(std::shared_ptr<plugin_api::WebRtcEngine> engine) { engineOverride() = std::move(engine); }

}  // namespace quilo
