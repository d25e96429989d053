// Pieces of the GStreamer engine that decide on their own: which codecs of an offer we take and
// send with, and how an ICE server address reaches webrtcbin.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "plugins/webrtc/gst/rtp_codecs.h"
#include "plugins/webrtc/gst/session_description.h"
#include "plugins/webrtc/gst/webrtcbin.h"

namespace {

using namespace quilo_webrtc;

// What a browser offers: VP8 with its retransmission stream, H264, stereo Opus.
const std::string kBrowserOffer =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendrecv\r\n"
    "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1;sprop-stereo=1\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendrecv\r\n"
    "a=rtpmap:96 VP8/90000\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
    "a=rtpmap:102 H264/90000\r\na=fmtp:102 packetization-mode=1;profile-level-id=42e01f\r\n";

// The video line has no VP8, which forces the choice of the other codec.
const std::string kH264OnlyVideo =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 100\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=rtpmap:100 H264/90000\r\n";

// Has no video line at all, for the case where no video codec can be chosen.
const std::string kAudioOnly =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n";

// Initialises GStreamer once for the suite, before a test parses a description or reads caps. The
// helpers turn SDP text into a description and caps into a comparable list.
class EnginePieces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

  static GstDescriptionPtr offer(const std::string& sdp) {
    auto description = toGst({"offer", sdp});
    EXPECT_TRUE(description) << sdp;
    return description;
  }
  // Joins the encoding names in caps order, for example "VP8,H264", so a comparison checks the
  // order as well as the content.
  static std::string encodingNames(const GstCaps* caps) {
    std::string names;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
      names += std::string(names.empty() ? "" : ",") +
               gst_structure_get_string(gst_caps_get_structure(caps, i), "encoding-name");
    return names;
  }
};

TEST_F(EnginePieces, AnOfferedMediaLineKeepsOnlyTheCodecsWeDecodeWithTheOffersPayloadTypes) {
  auto description = offer(kBrowserOffer);
  // The index follows the order of the m= lines. The media belong to the description, which must
  // outlive both pointers.
  const GstSDPMedia* audio = gst_sdp_message_get_media(description->sdp, 0);
  const GstSDPMedia* video = gst_sdp_message_get_media(description->sdp, 1);
  struct Case {
    const char* name;
    const GstSDPMedia* media;
    MediaKind kind;
    const char* ourCodec;
    const char* encodings;
    int ourPt;
  };
  for (const auto& c : {Case{"audio", audio, MediaKind::audio, "VP8", "OPUS", 111},
                        Case{"video, we send VP8", video, MediaKind::video, "VP8", "VP8,H264", 96},
                        Case{"video, we send H264", video, MediaKind::video, "H264", "VP8,H264", 102}}) {
    const OfferedCodecs codecs = offeredCodecs(c.media, c.kind, c.ourCodec);
    EXPECT_EQ(encodingNames(codecs.caps.get()), c.encodings) << c.name;
    EXPECT_EQ(codecs.ourPt, c.ourPt) << c.name;
    for (guint i = 0; i < gst_caps_get_size(codecs.caps.get()); ++i) {
      const GstStructure* s = gst_caps_get_structure(codecs.caps.get(), i);
      EXPECT_STREQ(gst_structure_get_string(s, "media"), kindName(c.kind)) << c.name;
      // Kept as our preference, the peer's stereo would refuse our mono stream.
      EXPECT_FALSE(gst_structure_has_field(s, "sprop-stereo")) << c.name;
    }
  }
}

// VP8 wins when the offer has both codecs, H264 is taken when it stands alone, and an offer
// without video gives an empty name.
TEST_F(EnginePieces, OurVideoSenderFollowsWhatTheOfferCanDecode) {
  struct Case {
    const char* name;
    const std::string& sdp;
    const char* codec;
  };
  for (const auto& c : {Case{"VP8 and H264", kBrowserOffer, "VP8"}, Case{"H264 only", kH264OnlyVideo, "H264"},
                        Case{"no video", kAudioOnly, ""}}) {
    auto description = offer(c.sdp);
    EXPECT_EQ(sendableVideoCodec(description->sdp), c.codec) << c.name;
  }
}

// The second argument is the length of the scheme with its colon: 5 for "stun:", 6 for "turns:".
// Slashes after it and a query such as "?transport=tcp" are dropped. The colons inside "[::1]" are
// not a port separator, so that address still gets 3478, while "[::1]:5349" keeps its own port.
TEST(EngineIceServers, AServerAddressGetsTheDefaultPortOnlyWhenItHasNone) {
  struct Case {
    const char* url;
    std::size_t scheme;
    const char* hostPort;
  };
  for (const auto& c :
       {Case{"stun:127.0.0.1", 5, "127.0.0.1:3478"}, Case{"stun:127.0.0.1:19302", 5, "127.0.0.1:19302"},
        Case{"turn:localhost?transport=tcp", 5, "localhost:3478"}, Case{"turns:[::1]", 6, "[::1]:3478"},
        Case{"turns:[::1]:5349?transport=tcp", 6, "[::1]:5349"}, Case{"stun://127.0.0.1:3479", 5, "127.0.0.1:3479"}})
    EXPECT_EQ(hostPort(c.url, c.scheme), c.hostPort) << c.url;
}

// Whether an Error is a failure depends on how it was built, not on its text: default construction
// means success, and construction from a string means failure even when the string is empty.
TEST(EngineErrors, AFailureAlwaysSaysWhatFailed) {
  const plugin_api::webrtc::Error success;
  const plugin_api::webrtc::Error failure("OperationError: no");
  // The braces matter: with parentheses this line would declare a function.
  const plugin_api::webrtc::Error unnamed{std::string()};
  EXPECT_FALSE(success);
  EXPECT_TRUE(failure);
  EXPECT_EQ(failure.message(), "OperationError: no");
  EXPECT_TRUE(unnamed) << "an empty text still fails";
  EXPECT_FALSE(unnamed.message().empty());
}

}  // namespace
