// Session descriptions between the engine interface's form (type and text) and webrtcbin's, and
// the answers webrtcbin gives in its promises.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "plugin_api/webrtc_engine.h"
#include "plugins/webrtc/gst/gst_ptr.h"

namespace quilo_webrtc {

namespace api = plugin_api::webrtc;

// webrtcbin's form of a description; null when its type or text cannot be read.
GstDescriptionPtr toGst(const api::SessionDescription& description);

api::SessionDescription fromGst(const GstWebRTCSessionDescription& description);

// The description webrtcbin holds as `property` ("local-description", "remote-description").
GstDescriptionPtr currentDescription(GstElement* webrtc, const char* property);

// The index of the m-line whose "a=mid" is `mid`, or -1.
int mlineOfMid(const GstSDPMessage* sdp, const std::string& mid);

// The stream and track identifiers of an m-line's "a=msid" line; either may be empty.
std::pair<std::string, std::string> msidOf(const GstSDPMessage* sdp, int mline);

// What a promise reply reports as its error: the reply's own error, `fallback` when no reply
// came, nothing when it succeeded.
api::Error errorOf(GstPromise* promise, const char* fallback);

// The description a "create-offer"/"create-answer" reply holds, or null.
GstDescriptionPtr repliedDescription(GstPromise* promise, const char* field);

}  // namespace quilo_webrtc
