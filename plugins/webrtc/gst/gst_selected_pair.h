// The candidate pair that ICE selected, read from webrtcbin's statistics: which way the media
// really goes (directly, or through a relay).
#pragma once

#include <gst/gst.h>

#include <functional>
#include <optional>
#include <string>

#include "plugin_api/webrtc_engine.h"

namespace quilo_webrtc {

namespace api = plugin_api::webrtc;

// Asks `webrtc` for its statistics; `done` runs on the main loop with the selected pair, or with
// nothing when ICE has selected none yet or the statistics never come.
void readSelectedPair(GstElement* webrtc, std::function<void(std::optional<api::CandidatePair>)> done);

// The pair as one log text: "local relay udp 127.0.0.1:50000, remote host udp 127.0.0.1:40000".
std::string describe(const api::CandidatePair& pair);

}  // namespace quilo_webrtc
