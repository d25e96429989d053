#include "plugins/webrtc/webrtc_plugin.h"

#include "plugin_api/webrtc_engine.h"

namespace {
class PendingWebRtcEngine : public plugin_api::WebRtcEngine {
 public:
  std::string engineVersion() const override { return "unavailable"; }
};
}  // namespace

void webrtc_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::WebRtcEngine>(plugin_api::kWebRtcChannel,
                                                       std::make_shared<PendingWebRtcEngine>());
}
