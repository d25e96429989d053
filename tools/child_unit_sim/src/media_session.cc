#include "media_session.h"

#include "events.h"
#include "post.h"

#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <map>

namespace sim {

namespace {

std::atomic<std::uint64_t> gAudioSamples{0};
std::atomic<std::uint64_t> gAudibleSamples{0};
std::atomic<std::uint64_t> gVideoFrames{0};
std::atomic<std::int64_t> gCounterFrame{-1};
std::atomic<std::int64_t> gCounterLatency{0};
std::atomic<bool> gFirstAudioSeen{false};
std::atomic<bool> gDecodeVideo{false};
std::function<void()> gFirstAudioHandler;

// Sessions by id; touched only on the main loop. Callbacks from GStreamer threads carry the id
// and look the session up there, so a late callback of a closed session finds nothing.
std::map<std::uint64_t, MediaSession*>& registry() {
  static std::map<std::uint64_t, MediaSession*> sessions;
  return sessions;
}
std::uint64_t gNextId = 1;

template <typename F>
void postToSession(std::uint64_t id, F fn) {
  postToMain([id, fn = std::move(fn)]() mutable {
    auto it = registry().find(id);
    if (it != registry().end()) fn(*it->second);
  });
}

// The frame stamp: two rows of 32 square cells in the top-left corner, most significant bit
// first; row 0 holds the frame number, row 1 the sender's wall clock in milliseconds modulo 2^32.
// A cell is white (luma 235) for 1 and black (luma 16) for 0, 16 pixels wide (8 below 512).
constexpr int kStampBits = 32;
int stampCell(int width) { return width >= 512 ? 16 : 8; }

void writeStamp(GstVideoFrame& frame, std::uint32_t frameNumber, std::uint32_t clockMs) {
  const int width = GST_VIDEO_FRAME_WIDTH(&frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
  const int cell = stampCell(width);
  if (cell * kStampBits > width || cell * 2 > height) return;
  auto* y = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int ys = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  for (int row = 0; row < 2; ++row) {
    const std::uint32_t value = row == 0 ? frameNumber : clockMs;
    for (int bit = 0; bit < kStampBits; ++bit) {
      const guint8 luma = (value >> (kStampBits - 1 - bit)) & 1 ? 235 : 16;
      for (int py = row * cell; py < (row + 1) * cell; ++py) {
        std::memset(y + py * ys + bit * cell, luma, cell);
      }
    }
  }
  for (int plane = 1; plane <= 2; ++plane) {
    auto* c = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
    const int cs = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
    for (int py = 0; py < cell; ++py) std::memset(c + py * cs, 128, cell * kStampBits / 2);
  }
}

bool readStamp(const GstVideoFrame& frame, std::uint32_t& frameNumber, std::uint32_t& clockMs) {
  const int width = GST_VIDEO_FRAME_WIDTH(&frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
  const int cell = stampCell(width);
  if (cell * kStampBits > width || cell * 2 > height) return false;
  const auto* y = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int ys = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  std::uint32_t values[2] = {0, 0};
  for (int row = 0; row < 2; ++row) {
    for (int bit = 0; bit < kStampBits; ++bit) {
      const guint8 luma = y[(row * cell + cell / 2) * ys + bit * cell + cell / 2];
      values[row] = (values[row] << 1) | (luma > 126 ? 1u : 0u);
    }
  }
  frameNumber = values[0];
  clockMs = values[1];
  return true;
}

struct StampState {
  GstVideoInfo info;
  std::uint32_t frames = 0;
};

GstPadProbeReturn stampProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* state = static_cast<StampState*>(data);
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstVideoFrame frame;
  if (gst_video_frame_map(&frame, &state->info, buffer, GST_MAP_WRITE)) {
    writeStamp(frame, state->frames++, static_cast<std::uint32_t>(nowMs()));
    gst_video_frame_unmap(&frame);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn audioCountProbe(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  int channels = 1;
  if (caps) {
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
    gst_caps_unref(caps);
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  const auto* samples = reinterpret_cast<const gint16*>(map.data);
  const std::size_t count = map.size / sizeof(gint16);
  std::uint64_t audible = 0;
  for (std::size_t i = 0; i + channels <= count; i += channels) {
    for (int c = 0; c < channels; ++c) {
      if (samples[i + c] > 103 || samples[i + c] < -103) {
        ++audible;
        break;
      }
    }
  }
  gst_buffer_unmap(buffer, &map);
  gAudioSamples += count / std::max(channels, 1);
  gAudibleSamples += audible;
  if (!gFirstAudioSeen.exchange(true)) {
    postToMain([] {
      if (gFirstAudioHandler) gFirstAudioHandler();
    });
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn frameCountProbe(GstPad*, GstPadProbeInfo*, gpointer) {
  ++gVideoFrames;
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn videoCountProbe(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  ++gVideoFrames;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) return GST_PAD_PROBE_OK;
  GstVideoInfo vinfo;
  const bool ok = gst_video_info_from_caps(&vinfo, caps);
  gst_caps_unref(caps);
  GstVideoFrame frame;
  if (ok && gst_video_frame_map(&frame, &vinfo, GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ)) {
    std::uint32_t number = 0, stamp = 0;
    if (readStamp(frame, number, stamp)) {
      gCounterFrame = number;
      gCounterLatency = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMs()) - stamp);
    }
    gst_video_frame_unmap(&frame);
  }
  return GST_PAD_PROBE_OK;
}

GstElement* make(const char* factory) {
  GstElement* e = gst_element_factory_make(factory, nullptr);
  if (!e) logError(std::string("missing GStreamer element ") + factory);
  return e;
}

// Links a chain of elements after `bin` got them; false when any link fails.
bool addChain(GstElement* bin, std::initializer_list<GstElement*> chain) {
  for (GstElement* e : chain) {
    if (!e) return false;
  }
  for (GstElement* e : chain) gst_bin_add(GST_BIN(bin), e);
  GstElement* prev = nullptr;
  for (GstElement* e : chain) {
    if (prev && !gst_element_link(prev, e)) {
      logError(std::string("cannot link ") + GST_ELEMENT_NAME(prev) + " to " + GST_ELEMENT_NAME(e));
      return false;
    }
    prev = e;
  }
  return true;
}

GstElement* capsFilter(const std::string& caps) {
  GstElement* f = make("capsfilter");
  GstCaps* c = gst_caps_from_string(caps.c_str());
  g_object_set(f, "caps", c, nullptr);
  gst_caps_unref(c);
  return f;
}

// A decoding branch for a new stream of the peer (runs on a streaming thread).
void onIncomingPad(GstElement* webrtc, GstPad* pad, gpointer) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const std::string media = gst_structure_get_string(s, "media") ? gst_structure_get_string(s, "media") : "";
  const std::string encoding =
      gst_structure_get_string(s, "encoding-name") ? gst_structure_get_string(s, "encoding-name") : "";
  gst_caps_unref(caps);
  logInfo("incoming " + media + " stream " + encoding);

  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
  std::vector<GstElement*> chain;
  GstPadProbeCallback probe = nullptr;
  if (media == "audio" && encoding == "OPUS") {
    chain = {make("queue"), make("rtpopusdepay"), make("opusdec"), make("audioconvert"),
             capsFilter("audio/x-raw,format=S16LE,layout=interleaved")};
    probe = audioCountProbe;
  } else if (media == "video" && (encoding == "VP8" || encoding == "H264") && gDecodeVideo) {
    chain = {make("queue"), make(encoding == "VP8" ? "rtpvp8depay" : "rtph264depay"),
             make(encoding == "VP8" ? "vp8dec" : "avdec_h264"), make("videoconvert"),
             capsFilter("video/x-raw,format=I420")};
    probe = videoCountProbe;
  } else if (media == "video" && (encoding == "VP8" || encoding == "H264")) {
    // Counting whole frames is enough here; decoding would only cost CPU.
    chain = {make("queue"), make(encoding == "VP8" ? "rtpvp8depay" : "rtph264depay"), make("identity")};
    probe = frameCountProbe;
  } else {
    chain = {make("queue")};
  }
  GstElement* sink = make("fakesink");
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  chain.push_back(sink);
  for (GstElement* e : chain) {
    if (!e) {
      gst_object_unref(pipeline);
      return;
    }
    gst_bin_add(GST_BIN(pipeline), e);
  }
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  GstPad* sinkPad = gst_element_get_static_pad(chain.front(), "sink");
  if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) logError("cannot link incoming " + media);
  if (probe) {
    GstPad* out = gst_element_get_static_pad(chain[chain.size() - 2], "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, probe, nullptr, nullptr);
    gst_object_unref(out);
  }
  if (media == "video") {
    // The first picture needs a key frame; ask the peer for one right away.
    gst_pad_push_event(sinkPad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }
  gst_object_unref(sinkPad);
  gst_object_unref(pipeline);
}

std::string normaliseStun(const std::string& url) {
  if (url.rfind("stun://", 0) == 0) return url;
  if (url.rfind("stun:", 0) == 0) return "stun://" + url.substr(5);
  return "stun://" + url;
}

// "turn:host:port" with its credentials -> "turn://user:password@host:port", as webrtcbin wants it.
std::string turnServerUri(const std::string& url, const std::string& user, const std::string& password) {
  auto escape = [](const std::string& text) {
    gchar* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string out(e);
    g_free(e);
    return out;
  };
  std::string rest = url.substr(url.rfind("turn://", 0) == 0 ? 7 : 5);
  if (rest.find(':') == std::string::npos) rest += ":3478";
  return "turn://" + escape(user) + ":" + escape(password) + "@" + rest;
}

struct OfferChoice {
  int videoPt = -1;
  int audioPt = -1;
  Codec codec = Codec::vp8;
};

// Picks the payload types of the offer for our codecs; prefers the configured video codec and,
// for H264, packetization mode 1 with a baseline profile.
OfferChoice chooseFromOffer(const GstSDPMessage* sdp, Codec wanted) {
  OfferChoice choice;
  choice.codec = wanted;
  int vp8 = -1, h264 = -1, h264Score = -1;
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
    const std::string kind = gst_sdp_media_get_media(media);
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      const int pt = std::atoi(gst_sdp_media_get_format(media, f));
      GstCaps* caps = gst_sdp_media_get_caps_from_media(media, pt);
      if (!caps) continue;
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      const char* enc = gst_structure_get_string(s, "encoding-name");
      const std::string name = enc ? enc : "";
      if (kind == "audio" && name == "OPUS" && choice.audioPt < 0) choice.audioPt = pt;
      if (kind == "video" && name == "VP8" && vp8 < 0) vp8 = pt;
      if (kind == "video" && name == "H264") {
        const char* mode = gst_structure_get_string(s, "packetization-mode");
        const char* profile = gst_structure_get_string(s, "profile-level-id");
        int score = 0;
        if (mode && std::string(mode) == "1") score += 2;
        if (profile && std::string(profile).rfind("42", 0) == 0) score += 1;
        if (score > h264Score) {
          h264Score = score;
          h264 = pt;
        }
      }
      gst_caps_unref(caps);
    }
  }
  if (wanted == Codec::vp8) {
    choice.videoPt = vp8 >= 0 ? vp8 : h264;
    if (vp8 < 0 && h264 >= 0) {
      choice.codec = Codec::h264;
      logInfo("offer has no VP8, sending H264");
    }
  } else {
    choice.videoPt = h264 >= 0 ? h264 : vp8;
    if (h264 < 0 && vp8 >= 0) {
      choice.codec = Codec::vp8;
      logInfo("offer has no H264, sending VP8");
    }
  }
  return choice;
}

std::string midOfMline(GstElement* webrtc, const char* property, unsigned mline) {
  GstWebRTCSessionDescription* desc = nullptr;
  g_object_get(webrtc, property, &desc, nullptr);
  std::string mid;
  if (desc) {
    if (mline < gst_sdp_message_medias_len(desc->sdp)) {
      const char* value = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(desc->sdp, mline), "mid");
      if (value) mid = value;
    }
    gst_webrtc_session_description_free(desc);
  }
  return mid;
}

int mlineOfMid(GstElement* webrtc, const std::string& mid) {
  GstWebRTCSessionDescription* desc = nullptr;
  g_object_get(webrtc, "remote-description", &desc, nullptr);
  int found = -1;
  if (desc) {
    for (guint i = 0; i < gst_sdp_message_medias_len(desc->sdp); ++i) {
      const char* value = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(desc->sdp, i), "mid");
      if (value && mid == value) {
        found = static_cast<int>(i);
        break;
      }
    }
    gst_webrtc_session_description_free(desc);
  }
  return found;
}

std::string errorOfReply(GstPromise* promise) {
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return "no reply";
  const GstStructure* reply = gst_promise_get_reply(promise);
  if (!reply) return {};
  GError* error = nullptr;
  if (gst_structure_has_field(reply, "error")) {
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
  }
  return {};
}

}  // namespace

ReceivedMedia receivedMedia() {
  ReceivedMedia m;
  m.audioSamples = gAudioSamples;
  m.audibleSamples = gAudibleSamples;
  m.videoFrames = gVideoFrames;
  m.lastCounterFrame = gCounterFrame;
  m.lastCounterLatencyMs = gCounterLatency;
  return m;
}

void setDecodeIncomingVideo(bool decode) { gDecodeVideo = decode; }

void setFirstAudioHandler(std::function<void()> onFirstAudio) { gFirstAudioHandler = std::move(onFirstAudio); }

MediaSession::MediaSession(Config config, SendRtc send, std::function<void()> onIceConnected)
    : config_(std::move(config)), send_(std::move(send)), onIceConnected_(std::move(onIceConnected)), id_(gNextId++) {
  registry()[id_] = this;
}

MediaSession::~MediaSession() {
  registry().erase(id_);
  teardown();
}

void MediaSession::teardown() {
  if (!pipeline_) return;
  g_signal_handlers_disconnect_matched(webrtc_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, GSIZE_TO_POINTER(id_));
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_remove_watch(bus);
  gst_object_unref(bus);
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
  pipeline_ = webrtc_ = videoSrc_ = videoValve_ = audioVolume_ = nullptr;
}

bool MediaSession::buildPipeline(int videoPt, int audioPt) {
  pipeline_ = gst_pipeline_new(("link-" + config_.peerId).c_str());
  webrtc_ = make("webrtcbin");
  if (!webrtc_) return false;
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  if (!config_.stun.empty()) g_object_set(webrtc_, "stun-server", normaliseStun(config_.stun).c_str(), nullptr);
  if (!config_.turn.empty()) {
    gboolean added = FALSE;
    const std::string turn = turnServerUri(config_.turn, config_.turnUser, config_.turnPassword);
    g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
    if (!added) logError("webrtcbin refused the TURN server " + config_.turn);
  }
  if (config_.relayOnly) g_object_set(webrtc_, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  gst_bin_add(GST_BIN(pipeline_), webrtc_);

  const bool h264 = config_.codec == Codec::h264;
  const std::string fps = std::to_string(config_.fps);
  videoSrc_ = make("videotestsrc");
  g_object_set(videoSrc_, "is-live", TRUE, nullptr);
  setBackCamera(config_.backCamera);
  GstElement* rawCaps = capsFilter("video/x-raw,format=I420,width=" + std::to_string(config_.width) +
                                   ",height=" + std::to_string(config_.height) + ",framerate=" + fps + "/1");
  videoValve_ = make("valve");
  g_object_set(videoValve_, "drop", !config_.videoOn, nullptr);
  GstElement* vqueue = make("queue");
  g_object_set(vqueue, "max-size-buffers", 3, "max-size-time", G_GUINT64_CONSTANT(0), "max-size-bytes", 0, nullptr);
  gst_util_set_object_arg(G_OBJECT(vqueue), "leaky", "downstream");
  const int bitrate = std::max(300000, config_.width * config_.height * config_.fps / 20);
  GstElement* encoder = make(h264 ? "x264enc" : "vp8enc");
  GstElement* encCaps = nullptr;
  if (encoder && h264) {
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    g_object_set(encoder, "key-int-max", 60, "bitrate", bitrate / 1000, nullptr);
    encCaps = capsFilter("video/x-h264,profile=constrained-baseline");
  } else if (encoder) {
    g_object_set(encoder, "deadline", G_GINT64_CONSTANT(1), "cpu-used", 16, "keyframe-max-dist", 60, "lag-in-frames", 0,
                 "target-bitrate", bitrate, "threads", 2, nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
    encCaps = capsFilter("video/x-vp8");
  }
  GstElement* vpay = make(h264 ? "rtph264pay" : "rtpvp8pay");
  if (vpay && h264) {
    g_object_set(vpay, "pt", videoPt, "config-interval", -1, nullptr);
    gst_util_set_object_arg(G_OBJECT(vpay), "aggregate-mode", "zero-latency");
  } else if (vpay) {
    g_object_set(vpay, "pt", videoPt, nullptr);
    gst_util_set_object_arg(G_OBJECT(vpay), "picture-id-mode", "15-bit");
  }
  const std::string videoRtp = std::string("application/x-rtp,media=video,encoding-name=") + (h264 ? "H264" : "VP8") +
                               ",payload=" + std::to_string(videoPt) + ",clock-rate=90000" +
                               (h264 ? ",packetization-mode=(string)1" : "");
  GstElement* vrtpCaps = capsFilter(videoRtp);
  // Packets dropped after payloading never reach the retransmission store: the parent sees them lost.
  GstElement* vloss = make("identity");
  if (vloss) g_object_set(vloss, "drop-probability", config_.dropPercent / 100.0f, nullptr);
  if (!addChain(pipeline_, {videoSrc_, rawCaps, videoValve_, vqueue, encoder, encCaps, vpay, vloss, vrtpCaps})) {
    return false;
  }
  if (config_.overlayCounter) {
    auto* state = new StampState;
    gst_video_info_set_format(&state->info, GST_VIDEO_FORMAT_I420, config_.width, config_.height);
    GstPad* pad = gst_element_get_static_pad(rawCaps, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stampProbe, state,
                      [](gpointer data) { delete static_cast<StampState*>(data); });
    gst_object_unref(pad);
  }

  GstElement* asrc = make("audiotestsrc");
  if (asrc) {
    g_object_set(asrc, "is-live", TRUE, "freq", 440.0, "volume", 0.3, "samplesperbuffer", 960, nullptr);
    gst_util_set_object_arg(G_OBJECT(asrc), "wave", "sine");
  }
  audioVolume_ = make("volume");
  g_object_set(audioVolume_, "mute", !config_.audioOn, nullptr);
  GstElement* aqueue = make("queue");
  GstElement* opus = make("opusenc");
  if (opus) g_object_set(opus, "bitrate", 48000, nullptr);
  GstElement* apay = make("rtpopuspay");
  if (apay) g_object_set(apay, "pt", audioPt, nullptr);
  const std::string audioRtp = "application/x-rtp,media=audio,encoding-name=OPUS,payload=" + std::to_string(audioPt) +
                               ",clock-rate=48000,encoding-params=(string)2";
  GstElement* artpCaps = capsFilter(audioRtp);
  if (!addChain(pipeline_, {asrc, audioVolume_, make("audioconvert"), make("audioresample"),
                            capsFilter("audio/x-raw,rate=48000,channels=2"), aqueue, opus, apay, artpCaps})) {
    return false;
  }

  // One send-and-receive transceiver per kind, with complete caps so that the peer's sound and
  // picture can come back on the same m-lines without renegotiation.
  auto attach = [&](GstElement* from, const std::string& capsText) {
    GstCaps* caps = gst_caps_from_string(capsText.c_str());
    GstPadTemplate* templ = gst_element_get_pad_template(webrtc_, "sink_%u");
    GstPad* sinkPad = gst_element_request_pad(webrtc_, templ, nullptr, caps);
    GstPad* srcPad = gst_element_get_static_pad(from, "src");
    const bool linked = gst_pad_link(srcPad, sinkPad) == GST_PAD_LINK_OK;
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(sinkPad, "transceiver", &trans, nullptr);
    if (trans) {
      g_object_set(trans, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "do-nack", TRUE,
                   "codec-preferences", caps, nullptr);
      gst_object_unref(trans);
    }
    gst_object_unref(srcPad);
    gst_object_unref(sinkPad);
    gst_caps_unref(caps);
    return linked && trans;
  };
  if (!attach(vrtpCaps, videoRtp) || !attach(artpCaps, audioRtp)) {
    logError("cannot attach the media to webrtcbin");
    return false;
  }

  const gpointer tag = GSIZE_TO_POINTER(id_);
  g_signal_connect(
      webrtc_, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
        std::string line = candidate ? candidate : "";
        postToSession(GPOINTER_TO_SIZE(data), [mline, line](MediaSession& s) { s.sendLocalCandidate(mline, line); });
      }),
      tag);
  g_signal_connect(webrtc_, "on-negotiation-needed",
                   G_CALLBACK(+[](GstElement*, gpointer) { logInfo("webrtcbin asks for negotiation"); }), tag);
  g_signal_connect(
      webrtc_, "notify::ice-connection-state", G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
        GstWebRTCICEConnectionState state;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        postToSession(GPOINTER_TO_SIZE(data), [state](MediaSession& s) {
          GEnumClass* cls = G_ENUM_CLASS(g_type_class_ref(GST_TYPE_WEBRTC_ICE_CONNECTION_STATE));
          GEnumValue* v = g_enum_get_value(cls, state);
          logInfo("ICE connection state " + std::string(v ? v->value_nick : "?") + " with " + s.config_.peerId);
          g_type_class_unref(cls);
          if (state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED ||
              state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED) {
            if (!s.iceConnected_) {
              s.iceConnected_ = true;
              if (s.onIceConnected_) s.onIceConnected_();
            }
          } else if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED ||
                     state == GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED ||
                     state == GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED) {
            s.iceConnected_ = false;
          }
        });
      }),
      tag);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(onIncomingPad), tag);

  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_add_watch(
      bus,
      [](GstBus*, GstMessage* msg, gpointer) -> gboolean {
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_WARNING) {
          GError* error = nullptr;
          gchar* debug = nullptr;
          if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
            gst_message_parse_error(msg, &error, &debug);
          else
            gst_message_parse_warning(msg, &error, &debug);
          logError(std::string("media: ") + GST_OBJECT_NAME(msg->src) + ": " + (error ? error->message : "") +
                   (debug ? std::string(" (") + debug + ")" : ""));
          if (error) g_error_free(error);
          g_free(debug);
        }
        return TRUE;
      },
      nullptr);
  gst_object_unref(bus);

  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    logError("media pipeline does not start");
    return false;
  }
  return true;
}

GstWebRTCSignalingState MediaSession::signalingState() const {
  GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_STABLE;
  if (webrtc_) g_object_get(webrtc_, "signaling-state", &state, nullptr);
  return state;
}

void MediaSession::negotiate() {
  if (polite()) {
    logInfo("polite towards " + config_.peerId + ": sending empty sdp");
    send_("sdp", std::nullopt);
    return;
  }
  if (!pipeline_) {
    if (!buildPipeline(96, 111)) {
      teardown();
      return;
    }
    createOffer();
    return;
  }
  switch (signalingState()) {
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER: {
      // Offer again the one still pending.
      GstWebRTCSessionDescription* desc = nullptr;
      g_object_get(webrtc_, "local-description", &desc, nullptr);
      if (desc) {
        gchar* text = gst_sdp_message_as_text(desc->sdp);
        OrderedJson payload = {{"type", "OFFER"}, {"description", text}};
        g_free(text);
        gst_webrtc_session_description_free(desc);
        send_("sdp", payload.dump());
      }
      break;
    }
    case GST_WEBRTC_SIGNALING_STATE_STABLE: createOffer(); break;
    default: logInfo("negotiation requested while answering; ignored");
  }
}

void MediaSession::createOffer() {
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer data) {
        GstWebRTCSessionDescription* offer = nullptr;
        if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(p)) {
          gst_structure_get(gst_promise_get_reply(p), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
        }
        gst_promise_unref(p);
        if (!offer) {
          logError("webrtcbin made no offer");
          return;
        }
        postToSession(GPOINTER_TO_SIZE(data), [offer](MediaSession& s) { s.onLocalCreated(offer); });
      },
      GSIZE_TO_POINTER(id_), nullptr);
  g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
}

void MediaSession::onLocalCreated(GstWebRTCSessionDescription* desc) {
  if (!webrtc_) {
    gst_webrtc_session_description_free(desc);
    return;
  }
  g_signal_emit_by_name(webrtc_, "set-local-description", desc, nullptr);
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  std::string type = desc->type == GST_WEBRTC_SDP_TYPE_OFFER ? "OFFER" : "ANSWER";
  OrderedJson payload = {{"type", type}, {"description", text}};
  g_free(text);
  gst_webrtc_session_description_free(desc);
  logInfo("sending " + type + " to " + config_.peerId);
  send_("sdp", payload.dump());
}

void MediaSession::handleSdp(const std::optional<Json>& payload) {
  if (!payload) {
    if (polite()) {
      // Only an impolite side answers an empty sdp; two polite sides would bounce it forever.
      logError("empty sdp from " + config_.peerId + " although this side is polite; ignored");
      return;
    }
    negotiate();
    return;
  }
  if (!payload->is_object()) {
    logError("sdp payload is not an object; ignored");
    return;
  }
  std::string type;
  std::optional<std::string> description;
  try {
    type = lower(readText(*payload, "type"));
    description = readOptText(*payload, "description");
  } catch (const WireError& e) {
    logError(std::string("bad sdp payload: ") + e.what());
    return;
  }
  if (!description) {
    logError("sdp without description; ignored");
    return;
  }
  GstWebRTCSDPType sdpType;
  if (type == "offer")
    sdpType = GST_WEBRTC_SDP_TYPE_OFFER;
  else if (type == "answer")
    sdpType = GST_WEBRTC_SDP_TYPE_ANSWER;
  else if (type == "pranswer")
    sdpType = GST_WEBRTC_SDP_TYPE_PRANSWER;
  else {
    logError("unsupported sdp type " + type);
    return;
  }
  if (busy_) {
    logInfo("a remote description is being applied; dropping this " + type);
    return;
  }
  if (sdpType != GST_WEBRTC_SDP_TYPE_OFFER) {
    const auto state = signalingState();
    if (state != GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER &&
        state != GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER) {
      logInfo("Ignoring " + type + " - collision");
      return;
    }
  }
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(description->c_str(), &sdp) != GST_SDP_OK || !sdp ||
      gst_sdp_message_medias_len(sdp) == 0) {
    logError("unreadable SDP in " + type);
    if (sdp) gst_sdp_message_free(sdp);
    return;
  }
  if (sdpType == GST_WEBRTC_SDP_TYPE_OFFER && !pipeline_) {
    const OfferChoice choice = chooseFromOffer(sdp, config_.codec);
    config_.codec = choice.codec;
    if (!buildPipeline(choice.videoPt >= 0 ? choice.videoPt : 96, choice.audioPt >= 0 ? choice.audioPt : 111)) {
      teardown();
      gst_sdp_message_free(sdp);
      return;
    }
  }
  if (!webrtc_) {
    gst_sdp_message_free(sdp);
    return;
  }
  applyRemote(sdpType, sdp);
}

void MediaSession::applyRemote(GstWebRTCSDPType type, GstSDPMessage* sdp) {
  busy_ = true;
  GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, sdp);
  struct Ctx {
    std::uint64_t id;
    GstWebRTCSDPType type;
  };
  auto* ctx = new Ctx{id_, type};
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer data) {
        auto* c = static_cast<Ctx*>(data);
        const std::string error = errorOfReply(p);
        gst_promise_unref(p);
        const auto type = c->type;
        postToSession(c->id, [type, error](MediaSession& s) { s.onRemoteApplied(type, error.empty(), error); });
      },
      ctx, [](gpointer data) { delete static_cast<Ctx*>(data); });
  logInfo(std::string("Setting remote description ") + gst_webrtc_sdp_type_to_string(type));
  g_signal_emit_by_name(webrtc_, "set-remote-description", desc, promise);
  gst_webrtc_session_description_free(desc);
}

void MediaSession::onRemoteApplied(GstWebRTCSDPType type, bool ok, const std::string& error) {
  if (!ok) {
    busy_ = false;
    logError("Could not set remote description " + error);
    return;
  }
  remoteSet_ = true;
  flushPendingCandidates();
  if (type != GST_WEBRTC_SDP_TYPE_OFFER) {
    busy_ = false;
    return;
  }
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer data) {
        GstWebRTCSessionDescription* answer = nullptr;
        if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(p)) {
          gst_structure_get(gst_promise_get_reply(p), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        }
        gst_promise_unref(p);
        postToSession(GPOINTER_TO_SIZE(data), [answer](MediaSession& s) {
          s.busy_ = false;
          if (!answer) {
            logError("webrtcbin made no answer");
            return;
          }
          s.onLocalCreated(answer);
        });
      },
      GSIZE_TO_POINTER(id_), nullptr);
  g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
}

void MediaSession::sendLocalCandidate(unsigned mline, const std::string& candidate) {
  if (candidate.empty() || !webrtc_) return;  // end of gathering
  std::string line = candidate.rfind("a=", 0) == 0 ? candidate.substr(2) : candidate;
  OrderedJson ice = {{"sdp", line}, {"sdpMLineIndex", mline}};
  const std::string mid = midOfMline(webrtc_, "local-description", mline);
  if (!mid.empty()) ice["sdpMid"] = mid;
  send_("addIce", OrderedJson::array({ice}).dump());
}

void MediaSession::handleAddIce(const std::optional<Json>& payload) {
  if (!payload || !payload->is_array()) {
    logError("addIce payload is not a list; ignored");
    return;
  }
  for (const Json& item : *payload) {
    if (!item.is_object()) {
      logError("addIce entry is not an object; skipped");
      continue;
    }
    try {
      const std::string line = readText(item, "sdp");
      const int index = static_cast<int>(readInt(item, "sdpMLineIndex"));
      const auto mid = readOptText(item, "sdpMid");
      if (line.empty()) continue;  // end of candidates
      if (!remoteSet_)
        pendingCandidates_.push_back({index, mid, line});
      else
        addRemoteCandidate(index, mid, line);
    } catch (const WireError& e) {
      logError(std::string("bad candidate: ") + e.what());
    }
  }
}

void MediaSession::flushPendingCandidates() {
  auto pending = std::move(pendingCandidates_);
  pendingCandidates_.clear();
  for (const auto& c : pending) addRemoteCandidate(c.mline, c.mid, c.line);
}

void MediaSession::addRemoteCandidate(int mline, const std::optional<std::string>& mid, const std::string& line) {
  if (!webrtc_) return;
  if (mline < 0 && mid) mline = mlineOfMid(webrtc_, *mid);
  if (mline < 0) mline = 0;  // bundled: every candidate serves the first m-line
  const std::string candidate = line.rfind("a=", 0) == 0 ? line.substr(2) : line;
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(mline), candidate.c_str());
}

void MediaSession::setVideoEnabled(bool on) {
  config_.videoOn = on;
  if (videoValve_) g_object_set(videoValve_, "drop", !on, nullptr);
}

void MediaSession::setAudioEnabled(bool on) {
  config_.audioOn = on;
  if (audioVolume_) g_object_set(audioVolume_, "mute", !on, nullptr);
}

void MediaSession::setBackCamera(bool back) {
  config_.backCamera = back;
  if (!videoSrc_) return;
  // Each "camera" shows a different moving picture.
  gst_util_set_object_arg(G_OBJECT(videoSrc_), "pattern", back ? "smpte" : "ball");
  g_object_set(videoSrc_, "horizontal-speed", back ? 4 : 0, nullptr);
}

}  // namespace sim
