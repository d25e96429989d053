#include "plugins/webrtc/gst/jitter_start.h"

#include "app/base/gobject_ptr.h"

namespace quilo_webrtc {

namespace {

// Consecutive packets that show a stream arriving in order: a key frame brings dozens at once.
constexpr guint kFastStartPackets = 5;

void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(jitterBuffer), "faststart-min-packets"))
    g_object_set(jitterBuffer, "faststart-min-packets", kFastStartPackets, nullptr);
}

}  // namespace

void startJitterBuffersEarly(GstElement* webrtcbin) {
  // webrtcbin names its RTP bin; it lives as long as webrtcbin, so the handler needs no disconnecting.
  auto rtpbin = quilo::adopt(gst_bin_get_by_name(GST_BIN(webrtcbin), "rtpbin"));
  if (rtpbin) g_signal_connect(rtpbin.get(), "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
}

}  // namespace quilo_webrtc
