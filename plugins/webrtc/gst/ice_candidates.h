// Remote ICE candidates on their way into webrtcbin: the media line they belong to, and the
// addresses behind the mDNS host names browsers put in their host candidates.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <optional>
#include <string>

#include "plugin_api/webrtc_engine.h"

namespace quilo_webrtc {

namespace api = plugin_api::webrtc;

// The index of the m-line of the remote description the candidate belongs to, or -1.
int mlineOf(const api::IceCandidate& candidate, GstElement* webrtc);

// Looks `host` up; `done` runs on the calling thread's main context with its first address, or
// with nothing when it does not resolve.
void resolveHost(const std::string& host, std::function<void(std::optional<std::string>)> done);

// The candidate line naming `address` where it named `host`.
std::string withAddress(std::string line, const std::string& host, const std::string& address);

}  // namespace quilo_webrtc
