// The codecs we send and decode, as webrtcbin and SDP name them. Payload types are the ones
// libwebrtc uses, so that our offers look familiar; answers take the offer's.
#pragma once

#include <gst/sdp/sdp.h>

#include <string>

#include "plugins/webrtc/gst/gst_ptr.h"
#include "plugins/webrtc/gst/media_kind.h"

namespace quilo_webrtc {

inline constexpr int kVp8Payload = 96;
inline constexpr int kH264Payload = 102;
inline constexpr int kOpusPayload = 111;

// What a transceiver of this kind prefers when we make the offer.
GstCapsPtr offerCaps(MediaKind kind);

// The encoding name of one payload type of an m-line, upper case, or "" when it has no rtpmap.
std::string encodingOf(const GstSDPMedia* media, int pt);

// The video codec we can send on an offer: VP8 when it is offered, else H264, else "".
std::string sendableVideoCodec(const GstSDPMessage* offer);

// The codecs of an offered m-line that we decode, as codec preferences with the offer's payload
// types; `ourPt` is the payload type our sender of that kind should use (-1 when none fits).
struct OfferedCodecs {
  GstCapsPtr caps;
  int ourPt = -1;
};
OfferedCodecs offeredCodecs(const GstSDPMedia* media, MediaKind kind, const std::string& videoCodec);

}  // namespace quilo_webrtc
