// Received streams start playing as soon as their first packets arrive in order.
#pragma once

#include <gst/gst.h>

namespace quilo_webrtc {

// A jitter buffer otherwise holds its first packet for the whole receive latency, which only the
// first frame pays: later packets pass at once when in order, and the latency still leaves room for
// a retransmission. Call on a new webrtcbin, before it is linked.
void startJitterBuffersEarly(GstElement* webrtcbin);

}  // namespace quilo_webrtc
