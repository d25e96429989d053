/*
 * Tells a silent link by the age of its last packet. Probes on the ICE source pads store the
 * monotonic time in a shared atomic, and the periodic check compares it with the current time and
 * reports each change once, keeping the present state in a flag.
 */
#include "plugins/webrtc/gst/liveness.h"

#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/gst_ptr.h"

namespace quilo_webrtc {

namespace {

using LastPacket = std::shared_ptr<std::atomic<gint64>>;

GstPadProbeReturn stamp(GstPad*, GstPadProbeInfo*, gpointer data) {
  CallbackData<LastPacket>::of(data)->store(g_get_monotonic_time());
  return GST_PAD_PROBE_OK;
}

void elementAdded(GstBin*, GstBin*, GstElement* element, gpointer user) {
  guardCallback("the element watch", [&] {
    GstElementFactory* factory = gst_element_get_factory(element);
    // The signal reports elements at any depth of the pipeline, so the ICE sources are picked by
    // their factory name.
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "nicesrc") != 0) return;
    GObjectPtr<GstPad> src(gst_element_get_static_pad(element, "src"));
    if (!src) return;
    // Each probe owns a copy of the shared pointer, so the atomic stays valid while the pad can
    // still call it. Buffer lists need their own flag, or packets sent in lists would go unseen.
    gst_pad_add_probe(
        src.get(), static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), stamp,
        CallbackData<LastPacket>::make(CallbackData<LastPacket>::of(user)), CallbackData<LastPacket>::release);
  });
}

}  // namespace

quilo::SignalConnection Liveness::watch(GstElement* pipeline) {
  return connectWithData(pipeline, "deep-element-added", G_CALLBACK(elementAdded), lastPacket_);
}

Liveness::Change Liveness::check(bool connected) {
  constexpr gint64 kSilence = 5 * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  const gint64 last = lastPacket_->load();
  // A stamp of 0 means no packet yet, which is not silence.
  if (!silent_ && connected && last > 0 && now - last > kSilence) {
    silent_ = true;
    return Change::wentSilent;
  }
  // The link is back only with a packet under 1 s old, while silence takes over 5 s, so a stamp 3
  // s old changes neither state.
  if (silent_ && now - last < G_USEC_PER_SEC) {
    silent_ = false;
    return Change::cameBack;
  }
  return Change::none;
}

void Liveness::reset() {
  silent_ = false;
  lastPacket_->store(0);
}

}  // namespace quilo_webrtc
