#include "plugins/webrtc/webrtc_plugin.h"

#include "plugins/webrtc/gst/gst_engine.h"

#include <glib.h>

void webrtc_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  auto engine = quilo_webrtc::createGstWebRtcEngine();
  // A station without camera or microphone can still try talking back: a pattern and a tone.
  if (g_strcmp0(g_getenv("QUILO_WEBRTC_TEST_SOURCES"), "1") == 0) {
    auto options = engine->options();
    options.useTestSources = true;
    engine->setOptions(options);
  }
  registrar->channels().bind<plugin_api::WebRtcEngine>(plugin_api::kWebRtcChannel, engine);
}
