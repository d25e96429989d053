// The life of one webrtcbin: a pipeline of its own, set up for the connection's ICE servers,
// started, and stopped off the main loop. A connection that restarts makes a new one.
#pragma once

#include <optional>
#include <string>

#include "app/base/signal_connection.h"
#include "plugin_api/webrtc_engine.h"
#include "plugins/webrtc/gst/gst_ptr.h"
#include "plugins/webrtc/gst/liveness.h"

namespace quilo_webrtc {

namespace api = plugin_api::webrtc;

struct WebRtcPipeline {
  GObjectPtr<GstElement> pipeline;
  GstElement* webrtc = nullptr;  // held by the pipeline
  quilo::SignalConnection packetWatch;
};

// A playing pipeline holding a webrtcbin set up for `configuration`, whose packets `liveness`
// watches; none, with `error` set, when webrtcbin is missing or the pipeline does not start.
std::optional<WebRtcPipeline> startWebRtcPipeline(const api::Configuration& configuration,
                                                  const api::EngineOptions& options, Liveness& liveness,
                                                  api::Error* error);

// Stops the pipeline on a thread of its own; `after` runs there once it is stopped.
void stopWebRtcPipeline(WebRtcPipeline pipeline, std::function<void()> after = {});

// "stun:host[:port][?query]" -> "host:port", with the default port when none is given.
std::string hostPort(const std::string& url, std::size_t schemeLength);

}  // namespace quilo_webrtc
