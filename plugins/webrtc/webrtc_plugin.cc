#include "plugins/webrtc/webrtc_plugin.h"

#include "plugins/webrtc/gst/gst_engine.h"

void webrtc_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::WebRtcEngine>(plugin_api::kWebRtcChannel, quilo_webrtc::createGstWebRtcEngine());
}
