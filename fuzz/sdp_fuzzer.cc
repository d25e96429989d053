// Remote descriptions and candidates as the engine handles them before webrtcbin sees them: the
// media-line check, the ICE user fragment and the mDNS host of a candidate line.
#include <gst/sdp/sdp.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/webrtc/gst/peer_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  GstSDPMessage* sdp = nullptr;
  // The engine refuses an empty text before parsing (the parser asserts on it).
  if (!text.empty() && gst_sdp_message_new_from_text(text.c_str(), &sdp) == GST_SDP_OK) {
    (void)quilo_webrtc::checkMediaLines(sdp);
    (void)quilo_webrtc::iceUfrag(sdp);
  }
  if (sdp) gst_sdp_message_free(sdp);
  const std::string host = quilo_webrtc::mdnsHost(text);
  if (!host.empty() && text.find(host) == std::string::npos) __builtin_trap();
  return 0;
}
