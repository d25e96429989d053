/*
 * Encodes one local track and feeds it to webrtcbin. build makes the element chain, links it and
 * publishes the source last; attach then subscribes the branch to a track, whose samples reach
 * pushSample on a media thread, while the track's enabled state works the valve. The source and
 * its last caps are shared with that thread and guarded by the mutex; the other element references
 * are not. Before a teardown, detachSource cuts the sample path and release drops the remaining
 * references.
 */
#include "plugins/webrtc/gst/send_branch.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <vector>

#include "plugins/webrtc/gst/rtp_codecs.h"

namespace quilo_webrtc {

namespace {

GObjectPtr<GstElement> make(const char* factory) { return takeFloating(gst_element_factory_make(factory, nullptr)); }

// Encoder, caps filter (H264 only) and payloader of a video sender.
struct Encoding {
  GObjectPtr<GstElement> encoder, filter, payloader;
  // VP8 and Opus have no filter, so a missing one counts as a failure only where the caller needs
  // it.
  bool complete(bool needsFilter) const { return encoder && payloader && (filter || !needsFilter); }
};

Encoding h264Encoding() {
  Encoding out{make("x264enc"), make("capsfilter"), make("rtph264pay")};
  if (out.encoder) {
    // x264enc takes its bitrate in kbit/s and vp8enc in bit/s: 1500 here and 1500000 in
    // vp8Encoding are the same rate.
    g_object_set(out.encoder.get(), "bitrate", 1500u, "key-int-max", 60u, "threads", 2u, nullptr);
    gst_util_set_object_arg(G_OBJECT(out.encoder.get()), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(out.encoder.get()), "speed-preset", "ultrafast");
  }
  // Every libwebrtc peer decodes constrained baseline.
  if (out.filter) {
    g_object_set(out.filter.get(), "caps", capsFrom("video/x-h264,profile=constrained-baseline").get(), nullptr);
  }
  if (out.payloader) {
    // A config-interval of -1 repeats SPS and PPS with every IDR frame, so a receiver that starts
    // late can decode from any of them.
    g_object_set(out.payloader.get(), "pt", guint(kH264Payload), "mtu", guint(1200), "config-interval", -1, nullptr);
    gst_util_set_object_arg(G_OBJECT(out.payloader.get()), "aggregate-mode", "zero-latency");
  }
  return out;
}

Encoding vp8Encoding() {
  Encoding out{make("vp8enc"), nullptr, make("rtpvp8pay")};
  if (out.encoder) {
    // g_object_set reads each value at the width of the property's type: `deadline` is 64 bits
    // wide, so a plain int would be misread.
    g_object_set(out.encoder.get(), "deadline", gint64(1), "cpu-used", 8, "threads", 2, "lag-in-frames", 0,
                 "keyframe-max-dist", 60, "target-bitrate", 1500000, nullptr);
    gst_util_set_object_arg(G_OBJECT(out.encoder.get()), "end-usage", "cbr");
  }
  if (out.payloader) {
    g_object_set(out.payloader.get(), "pt", guint(kVp8Payload), "mtu", guint(1200), nullptr);
    gst_util_set_object_arg(G_OBJECT(out.payloader.get()), "picture-id-mode", "15-bit");
  }
  return out;
}

Encoding opusEncoding() {
  Encoding out{make("opusenc"), nullptr, make("rtpopuspay")};
  if (out.encoder) gst_util_set_object_arg(G_OBJECT(out.encoder.get()), "audio-type", "voice");
  if (out.payloader) g_object_set(out.payloader.get(), "pt", guint(kOpusPayload), nullptr);
  return out;
}

// Any video codec name other than "H264", the empty one included, gives VP8.
Encoding encodingFor(MediaKind kind, const std::string& videoCodec) {
  if (kind == MediaKind::audio) return opusEncoding();
  return videoCodec == "H264" ? h264Encoding() : vp8Encoding();
}

// A full source drops its oldest data, so the media thread that pushes is not held up. The video
// limit of 8 MiB holds six 1280x720 I420 pictures of 1,382,400 bytes; audio gets 64 KiB.
GObjectPtr<GstElement> makeSource(bool video) {
  auto appsrc = make("appsrc");
  if (appsrc)
    g_object_set(appsrc.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-bytes",
                 guint64(video ? 8 << 20 : 1 << 16), "leaky-type", 2 /* downstream */, nullptr);
  return appsrc;
}

// Moves encoding to a thread of its own. Zero turns the byte and time limits off, so only the
// three buffers count; leaky 2 (downstream) drops the oldest of them when the encoder falls
// behind, which keeps the delay short.
GObjectPtr<GstElement> makeQueue() {
  auto queue = make("queue");
  if (queue)
    g_object_set(queue.get(), "max-size-buffers", 3u, "max-size-bytes", 0u, "max-size-time", guint64(0), "leaky", 2,
                 nullptr);
  return queue;
}

GObjectPtr<GstElement> makeValve() {
  auto valve = make("valve");
  if (!valve) return valve;
  // Muted tracks still tell the encoder their format, so negotiation never waits for media.
  gst_util_set_object_arg(G_OBJECT(valve.get()), "drop-mode", "forward-sticky-events");
  // Starts closed: nothing passes until setEnabled(true), which attach calls for an enabled track.
  g_object_set(valve.get(), "drop", TRUE, nullptr);
  return valve;
}

// Adds the chain to the pipeline, links it in order and its end to a new sink pad of webrtcbin;
// the transceiver of that pad, or null when something does not link.
GObjectPtr<GstWebRTCRTPTransceiver> addAndLink(GstElement* pipeline, GstElement* webrtc,
                                               const std::vector<GstElement*>& chain) {
  // After a failed link the loop goes on adding, so on failure the pipeline still owns the whole
  // chain. The chain must not be empty, as its last element is read below.
  bool linked = true;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    gst_bin_add(GST_BIN(pipeline), chain[i]);
    if (i > 0) linked = linked && gst_element_link(chain[i - 1], chain[i]);
  }
  GObjectPtr<GstPad> sinkPad(gst_element_request_pad_simple(webrtc, "sink_%u"));
  GObjectPtr<GstPad> srcPad(gst_element_get_static_pad(chain.back(), "src"));
  linked = linked && sinkPad && gst_pad_link(srcPad.get(), sinkPad.get()) == GST_PAD_LINK_OK;
  if (!linked) return nullptr;
  // The getter returns a new reference, which the returned pointer takes over.
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(sinkPad.get(), "transceiver", &transceiver, nullptr);
  return GObjectPtr<GstWebRTCRTPTransceiver>(transceiver);
}

}  // namespace

// Earlier element references are dropped first. If an element is missing, nothing has been added
// to the pipeline yet; if linking fails, the elements are already in it and stay there, but
// appsrc_ is not set to the new source.
bool SendBranch::build(GstElement* pipeline, GstElement* webrtc, const std::string& videoCodec) {
  const bool video = kind == MediaKind::video;
  release();
  auto appsrc = makeSource(video);
  auto queue = makeQueue();
  auto valveElement = makeValve();
  auto convert = make(video ? "videoconvert" : "audioconvert");
  auto resample = video ? nullptr : make("audioresample");
  Encoding encoding = encodingFor(kind, videoCodec);
  const bool complete = appsrc && queue && valveElement && convert && (video || resample) &&
                        encoding.complete(video && videoCodec == "H264");
  if (!complete) {
    g_warning("webrtc: an encoder element is missing");
    return false;
  }
  std::vector<GstElement*> chain{appsrc.get(), queue.get(), valveElement.get(), convert.get()};
  // Null entries are steps this kind does not have. VP8 gives six elements: appsrc, queue, valve,
  // videoconvert, vp8enc, rtpvp8pay. Opus has seven, with audioresample after audioconvert.
  for (GstElement* e : {resample.get(), encoding.encoder.get(), encoding.filter.get(), encoding.payloader.get()})
    if (e) chain.push_back(e);
  valve = newRef(valveElement.get());
  encoder = newRef(encoding.encoder.get());
  payloader = newRef(encoding.payloader.get());
  transceiver = addAndLink(pipeline, webrtc, chain);
  if (!transceiver) {
    g_warning("webrtc: the %s sender could not be linked", kindName(kind));
    return false;
  }
  g_object_set(transceiver.get(), "codec-preferences", offerCaps(kind).get(), "do-nack", TRUE, "direction",
               GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
  // Elements added to a running pipeline do not start by themselves; this happens only once all
  // links and transceiver settings are in place.
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  std::lock_guard lock(mutex_);
  // The new source has not been told any format, so the next sample must set its caps even if they
  // equal the previous ones.
  lastCaps_.reset();
  appsrc_ = std::move(appsrc);
  return true;
}

// Leaves appsrc_ alone, because pushSample uses it on another thread: stopping the samples takes
// detachSource.
void SendBranch::release() {
  valve.reset();
  encoder.reset();
  payloader.reset();
  transceiver.reset();
}

// A push already under way holds its own reference and may still finish after this returns.
void SendBranch::detachSource() {
  std::lock_guard lock(mutex_);
  appsrc_.reset();
}

void SendBranch::pushSample(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  if (!buffer || !caps) return;
  GObjectPtr<GstElement> src;
  {
    // The pipeline may be torn down on another thread: hold the source while pushing.
    std::lock_guard lock(mutex_);
    if (!appsrc_) return;
    src = newRef(appsrc_.get());
    // Caps are set only when the format changes, and under the lock, so that they and lastCaps_
    // stay in step.
    if (!lastCaps_ || !gst_caps_is_equal(lastCaps_.get(), caps)) {
      lastCaps_.reset(gst_caps_ref(caps));
      gst_app_src_set_caps(GST_APP_SRC(src.get()), caps);
    }
  }
  // The capture pipeline's timestamps mean nothing here: let the source stamp its own time.
  GstBuffer* copy = gst_buffer_copy(buffer);
  // gst_buffer_copy makes a new header over shared memory, so clearing the times does not touch
  // the buffer other consumers of the sample see.
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  gst_app_src_push_buffer(GST_APP_SRC(src.get()), copy);  // takes the copy
}

// Does nothing before build or after release, when there is no valve.
void SendBranch::setEnabled(bool enabled) {
  if (!valve) return;
  g_object_set(valve.get(), "drop", !enabled, nullptr);
  if (enabled && kind == MediaKind::video && encoder) {
    // The receiver needs a key frame to start decoding after the pause.
    GObjectPtr<GstPad> src(gst_element_get_static_pad(encoder.get(), "src"));
    // Upstream events enter an element through its source pad, so the request reaches the encoder
    // itself.
    gst_pad_send_event(src.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }
}

// Leaves `track` set; attach replaces it.
void SendBranch::detachTrack() {
  if (!track) return;
  track->removeConsumer(this);
  track->removeEnabledListener(this);
}

// The branch must be owned by a shared_ptr, or shared_from_this throws. The listener holds only a
// weak reference, so it neither keeps the branch alive nor touches one that is gone.
void SendBranch::attach(const std::shared_ptr<GstTrack>& newTrack) {
  detachTrack();
  track = newTrack;
  if (!track) {
    if (valve) g_object_set(valve.get(), "drop", TRUE, nullptr);
    return;
  }
  std::weak_ptr<SendBranch> weak = weak_from_this();
  track->addEnabledListener(weak, [weak](bool enabled) {
    if (auto self = weak.lock()) self->setEnabled(enabled);
  });
  track->addConsumer(shared_from_this());
  // Sets the valve to the new track's own state instead of leaving it as the previous track had
  // it.
  setEnabled(track->enabled());
}

// A null track is accepted and silences the sender. A track of another kind or engine is refused,
// and the current one keeps sending. Either way `done` goes through runOnMain, and it may be
// empty.
void Sender::replaceTrack(api::TrackPtr track, api::DoneCallback done) {
  auto gt = std::dynamic_pointer_cast<GstTrack>(track);
  if (track && (!gt || gt->mediaKind() != branch_->kind)) {
    runOnMain([done] {
      if (done) done(api::Error("InvalidModificationError: the track does not fit this sender"));
    });
    return;
  }
  branch_->attach(gt);
  runOnMain([done] {
    if (done) done({});
  });
}

}  // namespace quilo_webrtc
