/*
 * Presents a webrtcbin transceiver through the engine interface. The constructor takes its own
 * reference and reads the kind once; the mid, direction, media line and transport are read from
 * the GObject's properties at each call, so they follow what webrtcbin has changed since.
 * Directions are translated both ways, and a value without a counterpart becomes inactive.
 */
#include "plugins/webrtc/gst/gst_transceiver.h"

namespace quilo_webrtc {

namespace {

api::TransceiverDirection toDirection(GstWebRTCRTPTransceiverDirection d) {
  switch (d) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV: return api::TransceiverDirection::sendRecv;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY: return api::TransceiverDirection::sendOnly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY: return api::TransceiverDirection::recvOnly;
    default: return api::TransceiverDirection::inactive;
  }
}

GstWebRTCRTPTransceiverDirection fromDirection(api::TransceiverDirection d) {
  switch (d) {
    case api::TransceiverDirection::sendRecv: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    case api::TransceiverDirection::sendOnly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case api::TransceiverDirection::recvOnly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    default: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
  }
}

// An unknown kind becomes no value rather than a guess, so callers must handle its absence.
std::optional<MediaKind> kindOf(GstWebRTCRTPTransceiver* transceiver) {
  GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
  g_object_get(transceiver, "kind", &kind, nullptr);
  if (kind == GST_WEBRTC_KIND_VIDEO) return MediaKind::video;
  if (kind == GST_WEBRTC_KIND_AUDIO) return MediaKind::audio;
  return std::nullopt;
}

}  // namespace

// The argument must not be null, since its kind is read at once.
Transceiver::Transceiver(GstWebRTCRTPTransceiver* transceiver) : gst(newRef(transceiver)), kind(kindOf(transceiver)) {}

std::optional<std::string> Transceiver::mid() const {
  gchar* mid = nullptr;
  g_object_get(gst.get(), "mid", &mid, nullptr);
  if (!mid) return std::nullopt;
  // g_object_get hands over a newly allocated string, which has to be released by whoever asked
  // for it.
  return takeString(mid);
}

api::TransceiverDirection Transceiver::direction() const {
  GstWebRTCRTPTransceiverDirection d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
  g_object_get(gst.get(), "direction", &d, nullptr);
  return toDirection(d);
}

void Transceiver::setDirection(api::TransceiverDirection direction, api::DoneCallback done) {
  g_object_set(gst.get(), "direction", fromDirection(direction), nullptr);
  // The property is already set when the callback is handed over. The callback may be empty; the
  // task then does nothing.
  runOnMain([done] {
    if (done) done({});
  });
}

int Transceiver::mline() const {
  // The mark for "no line" cannot be 0, which is a valid index: 0 is returned as 0, while
  // G_MAXUINT becomes -1.
  guint m = G_MAXUINT;
  g_object_get(gst.get(), "mlineindex", &m, nullptr);
  return m == G_MAXUINT ? -1 : static_cast<int>(m);
}

GObjectPtr<GstWebRTCDTLSTransport> Transceiver::dtlsTransport() const {
  GstWebRTCRTPSender* rawSender = nullptr;
  g_object_get(gst.get(), "sender", &rawSender, nullptr);
  // Each g_object_get here returns a reference that we own, so the sender is held just long enough
  // to ask for its transport. Without a sender the result is an empty pointer.
  GObjectPtr<GstWebRTCRTPSender> sender(rawSender);
  GstWebRTCDTLSTransport* transport = nullptr;
  if (sender) g_object_get(sender.get(), "transport", &transport, nullptr);
  return GObjectPtr<GstWebRTCDTLSTransport>(transport);
}

}  // namespace quilo_webrtc
