#include "plugins/webrtc/gst/receive_bin.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <string>

namespace quilo_webrtc {

namespace {

struct PadMedia {
  std::string encoding;  // upper case
  MediaKind kind;
};

PadMedia mediaOf(GstPad* pad) {
  GstCapsPtr caps(gst_pad_get_current_caps(pad));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
  const char* encoding = gst_structure_get_string(s, "encoding-name");
  PadMedia out{encoding ? encoding : "",
               g_strcmp0(gst_structure_get_string(s, "media"), "video") == 0 ? MediaKind::video : MediaKind::audio};
  for (auto& c : out.encoding) c = g_ascii_toupper(c);
  return out;
}

// One decoding thread per stream: phones mostly send a picture as one slice, where slice threads
// only wait for each other, and several babies already keep every core busy.
// A picture starts at a key frame: the depayloader asks the sender for one (PLI) as soon as it
// sees data without it, instead of waiting for the sender's next scheduled one. Pictures leave
// as decoded: the renderer converts them at the size it shows them.
std::string launchLine(const std::string& encoding, bool muteAudio) {
  if (encoding == "VP8")
    return "queue ! rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec ! appsink name=out";
  if (encoding == "H264")
    return "queue ! rtph264depay request-keyframe=true wait-for-keyframe=true ! h264parse ! avdec_h264 max-threads=1 ! "
           "appsink name=out";
  if (encoding == "OPUS")
    return std::string("queue ! rtpopusdepay ! opusdec name=dec ! audioconvert ! audioresample ! ") +
           (muteAudio ? "fakesink sync=false" : "autoaudiosink");
  return "fakesink sync=false";
}

// What an appsink's callbacks hold.
struct SinkData {
  std::shared_ptr<ReceiveCounters> counters;
  std::weak_ptr<GstTrack> track;
};

GstFlowReturn frameArrived(GstAppSink* appsink, gpointer user) {
  GstSamplePtr sample(gst_app_sink_pull_sample(appsink));
  if (!sample) return GST_FLOW_EOS;
  guardCallback("the receive sink", [&] {
    auto* data = &CallbackData<SinkData>::of(user);
    if (data->counters->videoFrames.fetch_add(1) == 0) {
      GstVideoInfo info;
      if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) {
        data->counters->frameWidth = GST_VIDEO_INFO_WIDTH(&info);
        data->counters->frameHeight = GST_VIDEO_INFO_HEIGHT(&info);
      }
    }
    if (auto track = data->track.lock()) track->deliver(sample.get());
  });
  return GST_FLOW_OK;
}

// The sink reads pictures through their video meta (any strides and plane offsets), so the decoder
// may hand over the pictures it decoded into instead of copying each into a tightly packed buffer.
GstPadProbeReturn acceptVideoMeta(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
  gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  return GST_PAD_PROBE_HANDLED;
}

void feedTrack(GstElement* bin, const std::shared_ptr<ReceiveCounters>& counters,
               const std::shared_ptr<GstTrack>& track) {
  GObjectPtr<GstElement> out(gst_bin_get_by_name(GST_BIN(bin), "out"));
  if (!out) return;
  g_object_set(out.get(), "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
  GObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(out.get(), "sink"));
  gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, acceptVideoMeta, nullptr, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = frameArrived;
  gst_app_sink_set_callbacks(GST_APP_SINK(out.get()), &callbacks, CallbackData<SinkData>::make({counters, track}),
                             CallbackData<SinkData>::release);
}

// Counts decoded audio in samples at 48 kHz.
void countAudio(GstElement* bin, const std::shared_ptr<ReceiveCounters>& counters) {
  GObjectPtr<GstElement> decoder(gst_bin_get_by_name(GST_BIN(bin), "dec"));
  if (!decoder) return;
  GObjectPtr<GstPad> src(gst_element_get_static_pad(decoder.get(), "src"));
  using Counters = std::shared_ptr<ReceiveCounters>;
  gst_pad_add_probe(
      src.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer user) -> GstPadProbeReturn {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        if (GST_BUFFER_DURATION_IS_VALID(b))
          CallbackData<Counters>::of(user)->audioSamples +=
              gst_util_uint64_scale(GST_BUFFER_DURATION(b), 48000, GST_SECOND);
        return GST_PAD_PROBE_OK;
      },
      CallbackData<Counters>::make(counters), CallbackData<Counters>::release);
}

}  // namespace

std::optional<ReceiveBin> makeReceiveBin(GstPad* pad, const std::shared_ptr<ReceiveCounters>& counters,
                                         bool muteAudio) {
  const PadMedia media = mediaOf(pad);
  GError* rawError = nullptr;
  GstElement* parsed = gst_parse_bin_from_description(launchLine(media.encoding, muteAudio).c_str(), TRUE, &rawError);
  GErrorPtr error(rawError);
  ReceiveBin out{takeFloating(parsed), std::make_shared<GstTrack>(media.kind, newId(), media.encoding)};
  if (!out.bin) {
    g_warning("webrtc: cannot receive %s: %s", media.encoding.c_str(), error ? error->message : "?");
    return std::nullopt;
  }
  feedTrack(out.bin.get(), counters, out.track);
  countAudio(out.bin.get(), counters);
  return out;
}

bool linkReceiveBin(GstElement* webrtc, GstPad* pad, const ReceiveBin& receiver) {
  // The pipeline of the webrtcbin that made the pad: the main loop may be replacing ours.
  GObjectPtr<GstObject> pipeline(gst_object_get_parent(GST_OBJECT(webrtc)));
  if (!pipeline) return false;
  GstElement* bin = receiver.bin.get();
  gst_bin_add(GST_BIN(pipeline.get()), bin);
  gst_element_sync_state_with_parent(bin);
  GObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(bin, "sink"));
  gst_pad_link(pad, sinkPad.get());
  if (receiver.track->mediaKind() == MediaKind::video) {
    // Ask the sender for a key frame now: decoding cannot start without one.
    gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }
  return true;
}

}  // namespace quilo_webrtc
