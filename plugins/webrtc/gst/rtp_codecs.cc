/*
 * Settles which codecs are negotiated, in both directions: fixed caps when we make the offer, and
 * caps derived from the peer's m-lines when we answer. For an answer, sendableVideoCodec picks one
 * video codec over the whole offer, and offeredCodecs can then use that name to find our payload
 * type in each m-line. Nothing here keeps state between calls.
 */
#include "plugins/webrtc/gst/rtp_codecs.h"

#include <cstdlib>

namespace quilo_webrtc {

namespace {

// The order is the preference, so VP8 stands before H264. The payload numbers must stay equal to
// kVp8Payload and kH264Payload, which the payloaders in send_branch.cc put on their packets.
const char* kVideoCaps =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
    "rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true;"
    "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
    "packetization-mode=(string)1,profile-level-id=(string)42e01f,level-asymmetry-allowed=(string)1,"
    "rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true";
const char* kAudioCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2";

bool isKnownCodec(const char* name) {
  return name && (g_ascii_strcasecmp(name, "VP8") == 0 || g_ascii_strcasecmp(name, "H264") == 0 ||
                  g_ascii_strcasecmp(name, "OPUS") == 0);
}

// A format that is not a number gives 0.
int payloadAt(const GstSDPMedia* media, guint index) { return std::atoi(gst_sdp_media_get_format(media, index)); }

// "sprop-" parameters describe what the peer sends (e.g. stereo Opus); kept as our preferences
// they would refuse our own stream and silently stop our sending.
void dropSenderProperties(GstStructure* s) {
  // Returning false removes the field: "sprop-stereo" goes, "minptime" stays.
  gst_structure_filter_and_map_in_place(
      s,
      [](GQuark field, GValue*, gpointer) -> gboolean { return !g_str_has_prefix(g_quark_to_string(field), "sprop-"); },
      nullptr);
}

}  // namespace

GstCapsPtr offerCaps(MediaKind kind) { return capsFrom(kind == MediaKind::video ? kVideoCaps : kAudioCaps); }

std::string encodingOf(const GstSDPMedia* media, int pt) {
  GstCapsPtr caps(gst_sdp_media_get_caps_from_media(media, pt));
  if (!caps) return {};
  const char* name = gst_structure_get_string(gst_caps_get_structure(caps.get(), 0), "encoding-name");
  std::string out = name ? name : "";
  for (auto& c : out) c = g_ascii_toupper(c);
  return out;
}

// Reads all video m-lines before choosing, so an offer that lists H264 ahead of VP8 still gives
// "VP8".
std::string sendableVideoCodec(const GstSDPMessage* offer) {
  bool vp8 = false, h264 = false;
  for (guint i = 0; i < gst_sdp_message_medias_len(offer); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(offer, i);
    if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0) continue;
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      const std::string name = encodingOf(media, payloadAt(media, f));
      vp8 = vp8 || name == "VP8";
      h264 = h264 || name == "H264";
    }
  }
  return vp8 ? "VP8" : h264 ? "H264" : "";
}

// Keeps the offer's order. With formats 96 VP8, 97 RTX and 102 H264 and `videoCodec` "H264", the
// caps hold 96 and 102 and ourPt is 102. With no known codec the caps stay empty and ourPt stays
// -1.
OfferedCodecs offeredCodecs(const GstSDPMedia* media, MediaKind kind, const std::string& videoCodec) {
  OfferedCodecs out{GstCapsPtr(gst_caps_new_empty())};
  for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
    const int pt = payloadAt(media, f);
    GstCapsPtr caps(gst_sdp_media_get_caps_from_media(media, pt));
    if (!caps) continue;
    GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    const char* name = gst_structure_get_string(s, "encoding-name");
    if (!isKnownCodec(name)) continue;
    const bool ours = kind == MediaKind::audio || g_ascii_strcasecmp(name, videoCodec.c_str()) == 0;
    if (out.ourPt < 0 && ours) out.ourPt = pt;
    // Caps made from SDP are named "application/x-unknown", which would not match RTP caps.
    gst_structure_set_name(s, "application/x-rtp");
    gst_structure_set(s, "media", G_TYPE_STRING, kindName(kind), nullptr);
    dropSenderProperties(s);
    // gst_caps_merge consumes both arguments, hence the release and the copy.
    out.caps.reset(gst_caps_merge(out.caps.release(), gst_caps_copy(caps.get())));
  }
  return out;
}

}  // namespace quilo_webrtc
