// The link statistics of a "get-stats" reply of webrtcbin.
#pragma once

#include <gst/gst.h>

#include "plugin_api/webrtc_engine.h"

namespace quilo_webrtc {

// Adds up the received streams; the round trip is the first one measured (the remote side's
// reports on what we send, or the transport's).
plugin_api::webrtc::LinkStatsReport linkStatsOf(const GstStructure* reply);

}  // namespace quilo_webrtc
