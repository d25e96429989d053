#include "plugins/webrtc/gst/gst_peer_connection.h"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include "plugins/webrtc/gst/gst_selected_pair.h"
#include "plugins/webrtc/gst/jitter_start.h"
#include "plugins/webrtc/gst/pipeline_teardown.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace quilo_webrtc {

namespace {

// What libwebrtc peers offer and what we decode. Payload types are the ones libwebrtc uses, so
// that our offers look familiar; answers take the offer's.
constexpr int kVp8Payload = 96;
constexpr int kH264Payload = 102;
constexpr int kOpusPayload = 111;
const char* kVideoCaps =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
    "rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true;"
    "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
    "packetization-mode=(string)1,profile-level-id=(string)42e01f,level-asymmetry-allowed=(string)1,"
    "rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true";
const char* kAudioCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2";

const char* kClosed = "InvalidStateError: the connection is closed";
const char* kUnreadable = "SyntaxError: not a session description";

bool isKnownCodec(const char* name) {
  return name && (g_ascii_strcasecmp(name, "VP8") == 0 || g_ascii_strcasecmp(name, "H264") == 0 ||
                  g_ascii_strcasecmp(name, "OPUS") == 0);
}

// The encoding name of one payload type of an m-line, or "" when it has no rtpmap.
std::string encodingOf(const GstSDPMedia* media, int pt) {
  GstCaps* caps = gst_sdp_media_get_caps_from_media(media, pt);
  if (!caps) return {};
  const char* name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
  std::string out = name ? name : "";
  gst_caps_unref(caps);
  for (auto& c : out) c = g_ascii_toupper(c);
  return out;
}

// The video codec we can send on an offer: VP8 when it is offered, else H264, else none.
std::string sendableVideoCodec(const GstSDPMessage* offer) {
  bool vp8 = false, h264 = false;
  for (guint i = 0; i < gst_sdp_message_medias_len(offer); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(offer, i);
    if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0) continue;
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      const std::string name = encodingOf(media, atoi(gst_sdp_media_get_format(media, f)));
      vp8 = vp8 || name == "VP8";
      h264 = h264 || name == "H264";
    }
  }
  return vp8 ? "VP8" : h264 ? "H264" : "";
}

// Encoder, optional caps filter and payloader of a video sender, unlinked and floating.
struct VideoEncoding {
  GstElement* encoder = nullptr;
  GstElement* filter = nullptr;
  GstElement* payloader = nullptr;
};

VideoEncoding makeVideoEncoding(const std::string& codec) {
  VideoEncoding out;
  if (codec == "H264") {
    out.encoder = gst_element_factory_make("x264enc", nullptr);
    if (out.encoder) {
      g_object_set(out.encoder, "bitrate", 1500u, "key-int-max", 60u, "threads", 2u, nullptr);
      gst_util_set_object_arg(G_OBJECT(out.encoder), "tune", "zerolatency");
      gst_util_set_object_arg(G_OBJECT(out.encoder), "speed-preset", "ultrafast");
    }
    // Every libwebrtc peer decodes constrained baseline.
    out.filter = gst_element_factory_make("capsfilter", nullptr);
    if (out.filter) {
      GstCaps* caps = gst_caps_from_string("video/x-h264,profile=constrained-baseline");
      g_object_set(out.filter, "caps", caps, nullptr);
      gst_caps_unref(caps);
    }
    out.payloader = gst_element_factory_make("rtph264pay", nullptr);
    if (out.payloader) {
      g_object_set(out.payloader, "pt", guint(kH264Payload), "mtu", guint(1200), "config-interval", -1, nullptr);
      gst_util_set_object_arg(G_OBJECT(out.payloader), "aggregate-mode", "zero-latency");
    }
    return out;
  }
  out.encoder = gst_element_factory_make("vp8enc", nullptr);
  if (out.encoder) {
    g_object_set(out.encoder, "deadline", gint64(1), "cpu-used", 8, "threads", 2, "lag-in-frames", 0,
                 "keyframe-max-dist", 60, "target-bitrate", 1500000, nullptr);
    gst_util_set_object_arg(G_OBJECT(out.encoder), "end-usage", "cbr");
  }
  out.payloader = gst_element_factory_make("rtpvp8pay", nullptr);
  if (out.payloader) {
    g_object_set(out.payloader, "pt", guint(kVp8Payload), "mtu", guint(1200), nullptr);
    gst_util_set_object_arg(G_OBJECT(out.payloader), "picture-id-mode", "15-bit");
  }
  return out;
}

std::string sdpText(GstWebRTCSessionDescription* description) {
  if (!description) return {};
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string out(text);
  g_free(text);
  return out;
}

const char* typeName(GstWebRTCSDPType type) {
  switch (type) {
    case GST_WEBRTC_SDP_TYPE_OFFER: return "offer";
    case GST_WEBRTC_SDP_TYPE_PRANSWER: return "pranswer";
    case GST_WEBRTC_SDP_TYPE_ANSWER: return "answer";
    case GST_WEBRTC_SDP_TYPE_ROLLBACK: return "rollback";
  }
  return "offer";
}

bool parseType(const std::string& type, GstWebRTCSDPType* out) {
  if (type == "offer") *out = GST_WEBRTC_SDP_TYPE_OFFER;
  else if (type == "answer") *out = GST_WEBRTC_SDP_TYPE_ANSWER;
  else if (type == "pranswer") *out = GST_WEBRTC_SDP_TYPE_PRANSWER;
  else if (type == "rollback") *out = GST_WEBRTC_SDP_TYPE_ROLLBACK;
  else return false;
  return true;
}

// The engine's form of a description; nullptr when its type or text cannot be read.
GstWebRTCSessionDescription* toGst(const api::SessionDescription& description) {
  GstWebRTCSDPType type;
  GstSDPMessage* sdp = nullptr;
  // An empty text is a programming error to the SDP parser, not just an unreadable description.
  if (!parseType(description.type, &type) || description.sdp.empty() ||
      gst_sdp_message_new_from_text(description.sdp.c_str(), &sdp) != GST_SDP_OK) {
    if (sdp) gst_sdp_message_free(sdp);
    return nullptr;
  }
  return gst_webrtc_session_description_new(type, sdp);
}

// "stun:host[:port][?query]" -> host:port with the default port.
std::string hostPort(const std::string& url, std::size_t schemeLength) {
  std::string rest = url.substr(schemeLength);
  if (auto q = rest.find('?'); q != std::string::npos) rest = rest.substr(0, q);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  const bool bracketed = !rest.empty() && rest.front() == '[';
  const auto colon = rest.rfind(':');
  const bool hasPort = bracketed ? rest.find("]:") != std::string::npos : colon != std::string::npos;
  return hasPort ? rest : rest + ":3478";
}

std::string escaped(const std::string& text) {
  gchar* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out(e);
  g_free(e);
  return out;
}

std::string errorOf(GstPromise* promise, const char* fallback) {
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return fallback;
  const GstStructure* reply = gst_promise_get_reply(promise);
  if (reply && gst_structure_has_field(reply, "error")) {
    GError* error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    std::string text = error ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
  }
  return {};
}

template <typename T>
api::TransceiverDirection toDirection(T d) {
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

}  // namespace

// ---- senders and transceivers ----

struct GstPeerConnection::SendBranch : SampleConsumer, std::enable_shared_from_this<SendBranch> {
  std::string kind;
  std::shared_ptr<GstTrack> track;
  GstElement* appsrc = nullptr;
  GstElement* valve = nullptr;
  GstElement* encoder = nullptr;
  GstElement* payloader = nullptr;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  std::string senderId = newId();
  GstCaps* lastCaps = nullptr;
  std::mutex mutex;

  ~SendBranch() override {
    if (lastCaps) gst_caps_unref(lastCaps);
    release();
  }
  // The elements are the pipeline's; we hold our own references so that a sender outliving the
  // connection never touches freed objects.
  void release() {
    for (GstElement** e : {&valve, &encoder, &payloader})
      if (*e) gst_object_unref(*e), *e = nullptr;
    if (transceiver) gst_object_unref(transceiver);
    transceiver = nullptr;
  }

  void pushSample(GstSample* sample) override {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!buffer || !caps) return;
    GstElement* src = nullptr;
    {
      // The pipeline may be torn down on another thread: hold the source while pushing.
      std::lock_guard lock(mutex);
      if (!appsrc) return;
      src = GST_ELEMENT(gst_object_ref(appsrc));
      if (!lastCaps || !gst_caps_is_equal(lastCaps, caps)) {
        gst_caps_replace(&lastCaps, caps);
        gst_app_src_set_caps(GST_APP_SRC(src), caps);
      }
    }
    // The capture pipeline's timestamps mean nothing here: let the source stamp its own time.
    GstBuffer* copy = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(src), copy);
    gst_object_unref(src);
  }

  void setEnabled(bool enabled) {
    if (!valve) return;
    g_object_set(valve, "drop", !enabled, nullptr);
    if (enabled && kind == "video" && encoder) {
      // The receiver needs a key frame to start decoding after the pause.
      GstPad* src = gst_element_get_static_pad(encoder, "src");
      gst_pad_send_event(src, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
      gst_object_unref(src);
    }
  }

  void attach(const std::shared_ptr<GstTrack>& newTrack) {
    if (track) {
      track->removeConsumer(this);
      track->removeEnabledListener(this);
    }
    track = newTrack;
    if (!track) {
      if (valve) g_object_set(valve, "drop", TRUE, nullptr);
      return;
    }
    std::weak_ptr<SendBranch> weak = weak_from_this();
    track->addEnabledListener(weak, [weak](bool enabled) {
      if (auto self = weak.lock()) self->setEnabled(enabled);
    });
    track->addConsumer(shared_from_this());
    setEnabled(track->enabled());
  }
};

namespace {

class Sender : public api::RtpSender {
 public:
  explicit Sender(std::shared_ptr<GstPeerConnection::SendBranch> branch) : branch_(std::move(branch)) {}
  std::string senderId() const override { return branch_->senderId; }
  api::TrackPtr track() const override { return branch_->track; }
  void replaceTrack(api::TrackPtr track, api::DoneCallback done) override {
    auto gt = std::dynamic_pointer_cast<GstTrack>(track);
    if (track && (!gt || gt->kind() != branch_->kind)) {
      runOnMain([done] { if (done) done("InvalidModificationError: the track does not fit this sender"); });
      return;
    }
    branch_->attach(gt);
    runOnMain([done] { if (done) done({}); });
  }

 private:
  std::shared_ptr<GstPeerConnection::SendBranch> branch_;
};

}  // namespace

struct GstPeerConnection::Transceiver : api::RtpTransceiver {
  GstWebRTCRTPTransceiver* gst = nullptr;
  std::string kind;
  std::shared_ptr<SendBranch> branch;

  ~Transceiver() override { gst_object_unref(gst); }
  std::optional<std::string> mid() const override {
    gchar* mid = nullptr;
    g_object_get(gst, "mid", &mid, nullptr);
    if (!mid) return std::nullopt;
    std::string out(mid);
    g_free(mid);
    return out;
  }
  api::SenderPtr sender() const override { return branch ? std::make_shared<Sender>(branch) : nullptr; }
  api::TransceiverDirection direction() const override {
    GstWebRTCRTPTransceiverDirection d;
    g_object_get(gst, "direction", &d, nullptr);
    return toDirection(d);
  }
  void setDirection(api::TransceiverDirection direction, api::DoneCallback done) override {
    g_object_set(gst, "direction", fromDirection(direction), nullptr);
    runOnMain([done] { if (done) done({}); });
  }
  int mline() const {
    guint m = G_MAXUINT;
    g_object_get(gst, "mlineindex", &m, nullptr);
    return m == G_MAXUINT ? -1 : static_cast<int>(m);
  }
};

// ---- the connection ----

std::shared_ptr<GstPeerConnection> GstPeerConnection::create(const api::Configuration& configuration,
                                                             const api::EngineOptions& options, std::string* error) {
  std::shared_ptr<GstPeerConnection> pc(new GstPeerConnection());
  if (!pc->build(configuration, options, error)) return nullptr;
  return pc;
}

bool GstPeerConnection::build(const api::Configuration& configuration, const api::EngineOptions& options,
                              std::string* error) {
  options_ = options;
  configuration_ = configuration;
  muteRemoteAudio_ = options.muteRemoteAudio;
  pipeline_ = gst_pipeline_new(nullptr);
  webrtc_ = gst_element_factory_make("webrtcbin", "webrtc");
  if (!webrtc_) {
    if (error) *error = "the GStreamer WebRTC element (webrtcbin) is not installed";
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    return false;
  }
  // libwebrtc peers bundle everything; without max-bundle the answer lacks the BUNDLE group.
  gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");
  g_object_set(webrtc_, "latency", static_cast<guint>(std::max(0, options.receiveLatencyMs)), nullptr);
  startJitterBuffersEarly(webrtc_);
  bool haveStun = false;
  for (const auto& server : configuration.iceServers) {
    const std::string& url = server.urls;
    if (!haveStun && url.rfind("stun:", 0) == 0) {
      std::string stun = "stun://" + hostPort(url, 5);
      g_object_set(webrtc_, "stun-server", stun.c_str(), nullptr);
      haveStun = true;
    } else if (url.rfind("turn:", 0) == 0 || url.rfind("turns:", 0) == 0) {
      const bool secure = url.rfind("turns:", 0) == 0;
      std::string turn = std::string(secure ? "turns://" : "turn://") + escaped(server.username) + ":" +
                         escaped(server.credential) + "@" + hostPort(url, secure ? 6 : 5);
      if (auto q = url.find('?'); q != std::string::npos) turn += url.substr(q);
      gboolean ok = FALSE;
      g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &ok);
    }
  }
  // Keep-alives that need an answer: a peer that vanished without a word is noticed as a lost
  // connection instead of staying "connected" for ever.
  GObject* ice = nullptr;
  g_object_get(webrtc_, "ice-agent", &ice, nullptr);
  if (ice) {
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
      g_object_unref(agent);
    }
    g_object_unref(ice);
  }
  // Every packet from the peer (media or RTCP) leaves webrtcbin's ICE sources: stamp its time.
  g_signal_connect_data(
      pipeline_, "deep-element-added",
      G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer user) {
        guardCallback("the element watch", [&] {
          GstElementFactory* factory = gst_element_get_factory(element);
          if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "nicesrc") != 0) return;
          GstPad* src = gst_element_get_static_pad(element, "src");
          if (!src) return;
          gst_pad_add_probe(
              src, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
              [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                static_cast<std::shared_ptr<std::atomic<gint64>>*>(data)->get()->store(g_get_monotonic_time());
                return GST_PAD_PROBE_OK;
              },
              new std::shared_ptr<std::atomic<gint64>>(*static_cast<std::shared_ptr<std::atomic<gint64>>*>(user)),
              [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<gint64>>*>(data); });
          gst_object_unref(src);
        });
      }),
      new std::shared_ptr<std::atomic<gint64>>(lastPacket_),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<gint64>>*>(data); },
      GConnectFlags(0));
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  discardBusMessages(pipeline_, "peer connection");
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    if (error) *error = "the WebRTC pipeline could not start";
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = webrtc_ = nullptr;
    return false;
  }
  connectSignals();
  if (!livenessTimer_) {
    auto* weak = new std::weak_ptr<GstPeerConnection>(weak_from_this());
    livenessTimer_ = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 1,
        [](gpointer data) -> gboolean {
          auto self = static_cast<std::weak_ptr<GstPeerConnection>*>(data)->lock();
          if (!self || self->closed_) return G_SOURCE_REMOVE;
          guardCallback("the liveness check", [&] { self->checkLiveness(); });
          return G_SOURCE_CONTINUE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<GstPeerConnection>*>(data); });
  }
  return true;
}

// libnice notices a vanished peer only after about 50 s. A connected peer always sends
// something (media, RTCP) several times a second: after 5 s of silence the link is reported
// disconnected, as libwebrtc peers do, so that the owner can renegotiate; when packets come
// back, so does the real state.
void GstPeerConnection::checkLiveness() {
  constexpr gint64 kSilence = 5 * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  const gint64 last = lastPacket_->load();
  const bool realConnected = realConnection_ == api::PeerConnectionState::connected;
  if (!silent_ && realConnected && last > 0 && now - last > kSilence) {
    silent_ = true;
    report(api::IceConnectionState::disconnected, api::PeerConnectionState::disconnected);
  } else if (silent_ && now - last < G_USEC_PER_SEC) {
    silent_ = false;
    report(realIce_, realConnection_);
  }
}

void GstPeerConnection::report(api::IceConnectionState ice, api::PeerConnectionState connection) {
  if (ice != ice_) {
    ice_ = ice;
    if (handlers_.onIceConnectionState) handlers_.onIceConnectionState(ice);
  }
  if (connection != connection_) {
    connection_ = connection;
    if (handlers_.onConnectionState) handlers_.onConnectionState(connection);
  }
}

GstPeerConnection::~GstPeerConnection() { close(); }

// What webrtcbin's signal handlers hold: the connection, weakly, and the generation of the
// webrtcbin they were connected to, so that late events of a replaced one are dropped.
struct GstPeerConnection::SignalData {
  std::weak_ptr<GstPeerConnection> owner;
  unsigned generation;
  // The connection, when it lives, still on this webrtcbin and not closed (main loop only).
  std::shared_ptr<GstPeerConnection> current() const {
    auto self = owner.lock();
    return self && !self->closed_ && self->generation_ == generation ? self : nullptr;
  }
};

void GstPeerConnection::connectSignals() {
  signalData_ = new SignalData{weak_from_this(), ++generation_};
  g_signal_connect(webrtc_, "on-negotiation-needed", G_CALLBACK(+[](GstElement*, gpointer user) {
                     guardCallback("on-negotiation-needed", [&] {
                       SignalData data = *static_cast<SignalData*>(user);
                       runOnMain([data] {
                         auto self = data.current();
                         if (self && self->handlers_.onRenegotiationNeeded) self->handlers_.onRenegotiationNeeded();
                       });
                     });
                   }),
                   signalData_);
  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* line, gpointer user) {
                     guardCallback("on-ice-candidate", [&] {
                       SignalData data = *static_cast<SignalData*>(user);
                       std::string candidate(line ? line : "");
                       runOnMain([data, mline, candidate] {
                         auto self = data.current();
                         if (!self || !self->handlers_.onIceCandidate) return;
                         api::IceCandidate c{candidate, std::nullopt, static_cast<int>(mline)};
                         for (auto& t : self->transceivers_)
                           if (t->mline() == static_cast<int>(mline)) c.sdpMid = t->mid();
                         self->handlers_.onIceCandidate(c);
                     });
                     });
                   }),
                   signalData_);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(+[](GstElement* webrtc, GstPad* pad, gpointer user) {
                     guardCallback("pad-added", [&] {
                       const auto* data = static_cast<SignalData*>(user);
                       if (auto self = data->owner.lock()) self->onPadAdded(webrtc, pad, data->generation);
                     });
                   }),
                   signalData_);
  g_signal_connect(webrtc_, "on-new-transceiver",
                   G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver* trans, gpointer) {
                     // NACK feedback is dropped from our descriptions unless asked for.
                     g_object_set(trans, "do-nack", TRUE, nullptr);
                   }),
                   nullptr);
  // State changes: the value is read on the webrtcbin thread so that no step is lost.
  g_signal_connect(webrtc_, "notify", G_CALLBACK(+[](GObject* obj, GParamSpec* pspec, gpointer user) {
                     guardCallback("the state notification", [&] {
                       const std::string property = pspec->name;
                       if (property != "signaling-state" && property != "ice-gathering-state" &&
                           property != "ice-connection-state" && property != "connection-state")
                         return;
                       gint value = 0;
                       g_object_get(obj, pspec->name, &value, nullptr);
                       SignalData data = *static_cast<SignalData*>(user);
                       runOnMain([data, property, value] {
                         if (auto self = data.current()) self->stateChanged(property, value);
                     });
                     });
                   }),
                   signalData_);
}

void GstPeerConnection::stateChanged(const std::string& property, int value) {
  if (property == "signaling-state") {
    // GStreamer: stable, closed, have-local-offer, have-remote-offer, have-local-pranswer,
    // have-remote-pranswer.
    static const api::SignalingState map[] = {api::SignalingState::stable,           api::SignalingState::closed,
                                              api::SignalingState::haveLocalOffer,   api::SignalingState::haveRemoteOffer,
                                              api::SignalingState::haveLocalPrAnswer, api::SignalingState::haveRemotePrAnswer};
    const auto state = map[std::clamp(value, 0, 5)];
    if (state == signaling_) return;
    signaling_ = state;
    if (handlers_.onSignalingState) handlers_.onSignalingState(state);
  } else if (property == "ice-gathering-state") {
    const auto state = static_cast<api::IceGatheringState>(std::clamp(value, 0, 2));
    if (state == gathering_) return;
    gathering_ = state;
    if (handlers_.onIceGatheringState) handlers_.onIceGatheringState(state);
  } else if (property == "ice-connection-state") {
    // GStreamer: new, checking, connected, completed, failed, disconnected, closed.
    realIce_ = static_cast<api::IceConnectionState>(std::clamp(value, 0, 6));
    if (!silent_) report(realIce_, connection_);
  } else {
    // GStreamer: new, connecting, connected, disconnected, failed, closed.
    realConnection_ = static_cast<api::PeerConnectionState>(std::clamp(value, 0, 5));
    if (realConnection_ != api::PeerConnectionState::connected) silent_ = false;
    if (realConnection_ == api::PeerConnectionState::connected && pairGeneration_ != generation_) {
      pairGeneration_ = generation_;
      watchSelectedPair(20);
    }
    if (!silent_) report(realIce_, realConnection_);
  }
}

// libnice may still be nominating when the connection reports connected: ask again a few times.
void GstPeerConnection::watchSelectedPair(int attemptsLeft) {
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  const unsigned generation = generation_;
  readSelectedPair(webrtc_, [weak, generation, attemptsLeft](std::optional<api::CandidatePair> pair) {
    auto self = weak.lock();
    if (!self || self->closed_ || self->generation_ != generation) return;
    if (pair) {
      self->selectedPair_ = pair;
      g_message("webrtc: selected candidate pair: %s", describe(*pair).c_str());
    } else if (attemptsLeft > 1) {
      struct Again {
        std::weak_ptr<GstPeerConnection> owner;
        unsigned generation;
        int attemptsLeft;
      };
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 250,
          [](gpointer data) -> gboolean {
            guardCallback("the selected pair watch", [&] {
              const auto* again = static_cast<Again*>(data);
              auto self = again->owner.lock();
              if (self && !self->closed_ && self->generation_ == again->generation)
                self->watchSelectedPair(again->attemptsLeft);
            });
            return G_SOURCE_REMOVE;
          },
          new Again{weak, generation, attemptsLeft - 1}, [](gpointer data) { delete static_cast<Again*>(data); });
    } else {
      g_message("webrtc: connected, but no selected candidate pair in the statistics");
    }
  });
}

std::shared_ptr<GstPeerConnection::Transceiver> GstPeerConnection::wrap(GstWebRTCRTPTransceiver* gst) const {
  for (auto& t : transceivers_)
    if (t->gst == gst) return t;
  auto t = std::make_shared<Transceiver>();
  t->gst = GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(gst));
  GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
  g_object_get(gst, "kind", &kind, nullptr);
  t->kind = kind == GST_WEBRTC_KIND_VIDEO ? "video" : kind == GST_WEBRTC_KIND_AUDIO ? "audio" : "";
  transceivers_.push_back(t);
  return t;
}

std::vector<api::TransceiverPtr> GstPeerConnection::getTransceivers() const {
  std::vector<api::TransceiverPtr> out;
  if (closed_ || !webrtc_) return out;
  GArray* all = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceivers", &all);
  if (all) {
    for (guint i = 0; i < all->len; ++i) out.push_back(wrap(g_array_index(all, GstWebRTCRTPTransceiver*, i)));
    g_array_unref(all);
  }
  return out;
}

api::SenderPtr GstPeerConnection::addTrack(api::TrackPtr track, api::StreamPtr) {
  auto gt = std::dynamic_pointer_cast<GstTrack>(track);
  if (closed_ || !gt) return nullptr;
  auto branch = std::make_shared<SendBranch>();
  branch->kind = gt->kind();
  if (!buildSendBranch(*branch)) return nullptr;
  branch->attach(gt);
  sendBranches_.push_back(branch);
  return std::make_shared<Sender>(branch);
}

bool GstPeerConnection::buildSendBranch(SendBranch& branch) {
  const bool video = branch.kind == "video";
  branch.release();
  GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
  g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-bytes",
               guint64(video ? 8 << 20 : 1 << 16), "leaky-type", 2 /* downstream */, nullptr);
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  g_object_set(queue, "max-size-buffers", 3u, "max-size-bytes", 0u, "max-size-time", guint64(0), "leaky", 2, nullptr);
  branch.valve = gst_element_factory_make("valve", nullptr);
  // Muted tracks still tell the encoder their format, so negotiation never waits for media.
  gst_util_set_object_arg(G_OBJECT(branch.valve), "drop-mode", "forward-sticky-events");
  g_object_set(branch.valve, "drop", TRUE, nullptr);
  GstElement* convert = gst_element_factory_make(video ? "videoconvert" : "audioconvert", nullptr);
  GstElement* resample = video ? nullptr : gst_element_factory_make("audioresample", nullptr);
  GstElement* filter = nullptr;
  if (video) {
    const VideoEncoding encoding = makeVideoEncoding(videoCodec_);
    branch.encoder = encoding.encoder;
    filter = encoding.filter;
    branch.payloader = encoding.payloader;
  } else {
    branch.encoder = gst_element_factory_make("opusenc", nullptr);
    gst_util_set_object_arg(G_OBJECT(branch.encoder), "audio-type", "voice");
    branch.payloader = gst_element_factory_make("rtpopuspay", nullptr);
    g_object_set(branch.payloader, "pt", guint(kOpusPayload), nullptr);
  }
  std::vector<GstElement*> chain{appsrc, queue, branch.valve, convert};
  if (resample) chain.push_back(resample);
  chain.push_back(branch.encoder);
  if (filter) chain.push_back(filter);
  chain.push_back(branch.payloader);
  const bool needsFilter = video && videoCodec_ == "H264";
  const bool complete = std::find(chain.begin(), chain.end(), nullptr) == chain.end() && (filter || !needsFilter);
  if (!complete) {
    g_warning("webrtc: an encoder element is missing");
    for (GstElement* e : chain)
      if (e) gst_object_unref(gst_object_ref_sink(e));
    branch.valve = branch.encoder = branch.payloader = nullptr;
    return false;
  }
  for (GstElement* e : {branch.valve, branch.encoder, branch.payloader}) gst_object_ref(e);
  bool linked = true;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    gst_bin_add(GST_BIN(pipeline_), chain[i]);
    if (i > 0) linked = linked && gst_element_link(chain[i - 1], chain[i]);
  }
  GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
  GstPad* src = gst_element_get_static_pad(branch.payloader, "src");
  linked = linked && sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
  gst_object_unref(src);
  if (!linked) {
    g_warning("webrtc: the %s sender could not be linked", branch.kind.c_str());
    if (sink) gst_object_unref(sink);
    return false;
  }
  g_object_get(sink, "transceiver", &branch.transceiver, nullptr);
  gst_object_unref(sink);
  GstCaps* caps = gst_caps_from_string(video ? kVideoCaps : kAudioCaps);
  g_object_set(branch.transceiver, "codec-preferences", caps, "do-nack", TRUE, "direction",
               GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
  gst_caps_unref(caps);
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  {
    std::lock_guard lock(branch.mutex);
    if (branch.lastCaps) gst_caps_unref(branch.lastCaps);
    branch.lastCaps = nullptr;
    branch.appsrc = appsrc;
  }
  auto t = wrap(branch.transceiver);
  t->kind = branch.kind;
  t->branch = branch.shared_from_this();
  return true;
}

bool GstPeerConnection::followVideoCodec(const GstSDPMessage* offer) {
  const std::string codec = sendableVideoCodec(offer);
  if (codec.empty() || codec == videoCodec_) return false;
  videoCodec_ = codec;
  const bool sendsVideo =
      std::any_of(sendBranches_.begin(), sendBranches_.end(), [](const auto& b) { return b->kind == "video"; });
  if (sendsVideo) g_message("webrtc: the peer takes %s video: our sender follows", codec.c_str());
  return sendsVideo;
}

// webrtcbin cannot restart ICE. A peer that lost its connection comes back with new
// credentials: start over on a fresh webrtcbin that keeps our tracks and senders.
bool GstPeerConnection::credentialsChanged(GstSDPMessage* incoming) {
  auto current = remoteDescription();
  if (!current) return false;
  GstSDPMessage* old = nullptr;
  if (gst_sdp_message_new_from_text(current->sdp.c_str(), &old) != GST_SDP_OK) return false;
  const bool changed = iceUfrag(old) != iceUfrag(incoming);
  gst_sdp_message_free(old);
  return changed;
}

void GstPeerConnection::forEachDtlsTransport(const std::function<void(GObject*)>& fn) const {
  getTransceivers();
  for (auto& t : transceivers_) {
    GstWebRTCRTPSender* sender = nullptr;
    g_object_get(t->gst, "sender", &sender, nullptr);
    if (!sender) continue;
    GstWebRTCDTLSTransport* transport = nullptr;
    g_object_get(sender, "transport", &transport, nullptr);
    if (transport) {
      fn(G_OBJECT(transport));
      gst_object_unref(transport);
    }
    gst_object_unref(sender);
  }
}

std::string GstPeerConnection::certificate() const {
  std::string pem;
  forEachDtlsTransport([&](GObject* transport) {
    gchar* text = nullptr;
    g_object_get(transport, "certificate", &text, nullptr);
    if (text && pem.empty()) pem = text;
    g_free(text);
  });
  return pem;
}

void GstPeerConnection::useCertificate(const std::string& pem) {
  if (pem.empty()) return;
  forEachDtlsTransport([&](GObject* transport) { g_object_set(transport, "certificate", pem.c_str(), nullptr); });
}

bool GstPeerConnection::rebuild() {
  teardownPipeline();
  std::string error;
  if (!build(configuration_, options_, &error)) {
    g_warning("webrtc: cannot restart the connection: %s", error.c_str());
    // Nothing is left to run the link on: end as a closed connection.
    closeAfterFailure();
    return false;
  }
  for (auto& b : sendBranches_) {
    buildSendBranch(*b);
    b->setEnabled(b->track && b->track->enabled());
  }
  remoteSet_ = false;
  earlyCandidates_.clear();
  selectedPair_.reset();
  signaling_ = api::SignalingState::stable;
  gathering_ = api::IceGatheringState::newState;
  silent_ = false;
  lastPacket_->store(0);
  realIce_ = api::IceConnectionState::newState;
  realConnection_ = api::PeerConnectionState::newState;
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  const unsigned generation = generation_;
  runOnMain([weak, generation] {
    auto self = weak.lock();
    if (self && !self->closed_ && self->generation_ == generation)
      self->report(self->realIce_, self->realConnection_);
  });
  return true;
}

// Why a remote description is not taken, or "". webrtcbin makes a transceiver for every remote
// media line: only the ones we negotiate are taken. Each restart builds a whole pipeline: a peer
// that keeps changing its credentials gets at most one every two seconds.
std::string GstPeerConnection::refusal(GstWebRTCSessionDescription* desc, bool restarted) {
  if (auto refused = checkMediaLines(desc->sdp); !refused.empty()) return "InvalidAccessError: " + refused;
  const bool rebuilds =
      restarted && (desc->type == GST_WEBRTC_SDP_TYPE_OFFER || signaling_ == api::SignalingState::haveLocalOffer);
  if (rebuilds && !rebuilds_.allow(RebuildLimiter::Clock::now())) return "OperationError: the peer restarts too often";
  return {};
}

void GstPeerConnection::teardownPipeline() {
  abandonOutstanding();
  if (!pipeline_) return;
  g_signal_handlers_disconnect_by_data(webrtc_, signalData_);
  transceivers_.clear();
  for (auto& b : sendBranches_) {
    std::lock_guard lock(b->mutex);
    b->appsrc = nullptr;
  }
  GstElement* pipeline = pipeline_;
  SignalData* signalData = signalData_;
  pipeline_ = webrtc_ = nullptr;
  signalData_ = nullptr;
  stopPipelineInBackground(pipeline, [signalData] { delete signalData; });
}

void GstPeerConnection::ensureReceivers(const nlohmann::json& constraints) {
  const auto& mandatory = constraints.contains("mandatory") ? constraints["mandatory"] : nlohmann::json::object();
  auto wants = [&](const char* key) {
    auto it = mandatory.find(key);
    return it != mandatory.end() && it->is_boolean() && it->get<bool>();
  };
  getTransceivers();
  for (const char* kind : {"audio", "video"}) {
    if (!wants(std::strcmp(kind, "audio") == 0 ? "OfferToReceiveAudio" : "OfferToReceiveVideo")) continue;
    bool have = false;
    for (auto& t : transceivers_) have = have || t->kind == kind;
    if (have) continue;
    GstCaps* caps = gst_caps_from_string(std::strcmp(kind, "audio") == 0 ? kAudioCaps : kVideoCaps);
    addReceiver(kind, caps);
    gst_caps_unref(caps);
  }
}

std::shared_ptr<GstPeerConnection::Transceiver> GstPeerConnection::addReceiver(const std::string& kind, GstCaps* caps) {
  GstWebRTCRTPTransceiver* trans = nullptr;
  g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &trans);
  if (!trans) return nullptr;
  g_object_set(trans, "do-nack", TRUE, nullptr);
  auto t = wrap(trans);
  t->kind = kind;
  gst_object_unref(trans);
  return t;
}

// Before an offer is applied: every m-line of the offer gets a transceiver whose codec
// preferences are the offer's own codecs that we can decode, with the offer's payload types,
// and our payloaders send with those payload types.
void GstPeerConnection::adaptToOffer(GstSDPMessage* offer) {
  getTransceivers();
  std::vector<std::shared_ptr<Transceiver>> used;
  for (guint i = 0; i < gst_sdp_message_medias_len(offer); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(offer, i);
    const std::string kind = gst_sdp_media_get_media(media);
    if (kind != "audio" && kind != "video") continue;
    GstCaps* caps = gst_caps_new_empty();
    int ourPt = -1;
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      const int pt = atoi(gst_sdp_media_get_format(media, f));
      GstCaps* c = gst_sdp_media_get_caps_from_media(media, pt);
      if (!c) continue;
      GstStructure* s = gst_caps_get_structure(c, 0);
      const char* name = gst_structure_get_string(s, "encoding-name");
      if (isKnownCodec(name)) {
        gst_structure_set_name(s, "application/x-rtp");
        gst_structure_set(s, "media", G_TYPE_STRING, kind.c_str(), nullptr);
        // "sprop-" parameters describe what the peer sends (e.g. stereo Opus); kept as our
        // preferences they would refuse our own stream and silently stop our sending.
        gst_structure_filter_and_map_in_place(
            s, [](GQuark field, GValue*, gpointer) -> gboolean { return !g_str_has_prefix(g_quark_to_string(field), "sprop-"); },
            nullptr);
        if (ourPt < 0 && ((kind == "video" && g_ascii_strcasecmp(name, videoCodec_.c_str()) == 0) || kind == "audio"))
          ourPt = pt;
        caps = gst_caps_merge(caps, gst_caps_copy(c));
      }
      gst_caps_unref(c);
    }
    if (gst_caps_is_empty(caps)) {
      gst_caps_unref(caps);
      continue;
    }
    std::shared_ptr<Transceiver> match;
    for (auto& t : transceivers_)
      if (t->mline() == static_cast<int>(i)) match = t;
    if (!match)
      for (auto& t : transceivers_)
        if (t->kind == kind && t->mline() < 0 && std::find(used.begin(), used.end(), t) == used.end()) {
          match = t;
          break;
        }
    if (match) {
      g_object_set(match->gst, "codec-preferences", caps, nullptr);
      if (match->branch && ourPt >= 0) g_object_set(match->branch->payloader, "pt", guint(ourPt), nullptr);
      used.push_back(match);
    } else if (auto t = addReceiver(kind, caps)) {
      used.push_back(t);
    }
    gst_caps_unref(caps);
  }
}

// A promise whose reply reaches `onReply` on the main loop. Until then the operation is
// outstanding: when the webrtcbin goes first (close, restart) `onAbandon` runs instead, so that
// no caller waits for ever on a reply that will not come.
GstPromise* GstPeerConnection::expect(std::function<void(GstPromise*)> onReply, std::function<void()> onAbandon) {
  const std::uint64_t id = ++lastOperation_;
  outstanding_.emplace(id, std::move(onAbandon));
  struct Data {
    std::weak_ptr<GstPeerConnection> owner;
    std::uint64_t id;
    std::function<void(GstPromise*)> onReply;
  };
  return gst_promise_new_with_change_func(
      [](GstPromise* promise, gpointer user) {
        guardCallback("a promise reply", [&] {
          auto* d = static_cast<Data*>(user);
          // Held by the reply until it ran, even if it throws.
          std::shared_ptr<GstPromise> held(gst_promise_ref(promise), gst_promise_unref);
          runOnMain([owner = d->owner, id = d->id, onReply = d->onReply, held] {
            auto self = owner.lock();
            if (self && self->outstanding_.erase(id) > 0) onReply(held.get());
          });
        });
      },
      new Data{weak_from_this(), id, std::move(onReply)}, [](gpointer user) { delete static_cast<Data*>(user); });
}

void GstPeerConnection::abandonOutstanding() {
  auto pending = std::move(outstanding_);
  outstanding_.clear();
  for (auto& [id, abandon] : pending) runOnMain(abandon);
}

void GstPeerConnection::createDescription(bool offer, SdpCallback done) {
  if (closed_) {
    runOnMain([done] { done(kClosed, {}); });
    return;
  }
  GstPromise* promise = expect([done, offer](GstPromise* p) {
    const GstStructure* reply = gst_promise_get_reply(p);
    GstWebRTCSessionDescription* description = nullptr;
    if (reply && gst_structure_has_field(reply, offer ? "offer" : "answer"))
      gst_structure_get(reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    if (!description) {
      std::string error = errorOf(p, offer ? "the offer could not be created" : "the answer could not be created");
      done(error.empty() ? (offer ? "the offer could not be created" : "the answer could not be created") : error, {});
      return;
    }
    api::SessionDescription out{typeName(description->type), sdpText(description)};
    gst_webrtc_session_description_free(description);
    done({}, out);
  }, [done] { done(kClosed, {}); });
  g_signal_emit_by_name(webrtc_, offer ? "create-offer" : "create-answer", nullptr, promise);
  gst_promise_unref(promise);
}

void GstPeerConnection::createOffer(const nlohmann::json& constraints, SdpCallback done) {
  if (!closed_) ensureReceivers(constraints);
  createDescription(true, std::move(done));
}

void GstPeerConnection::createAnswer(const nlohmann::json&, SdpCallback done) { createDescription(false, std::move(done)); }

void GstPeerConnection::setLocalDescription(const api::SessionDescription& description, api::DoneCallback done) {
  GstWebRTCSessionDescription* desc = closed_ ? nullptr : toGst(description);
  if (!desc) {
    std::string error = closed_ ? kClosed : kUnreadable;
    runOnMain([done, error] { done(error); });
    return;
  }
  GstPromise* promise = expect([done](GstPromise* p) { done(errorOf(p, "the local description was refused")); },
                               [done] { done(kClosed); });
  g_signal_emit_by_name(webrtc_, "set-local-description", desc, promise);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(desc);
}

void GstPeerConnection::setRemoteDescription(const api::SessionDescription& description, api::DoneCallback done) {
  GstWebRTCSessionDescription* desc = closed_ ? nullptr : toGst(description);
  if (!desc || gst_sdp_message_medias_len(desc->sdp) == 0) {
    if (desc) gst_webrtc_session_description_free(desc);
    std::string error = closed_ ? kClosed : kUnreadable;
    runOnMain([done, error] { done(error); });
    return;
  }
  const bool restarted = credentialsChanged(desc->sdp);
  if (auto refused = refusal(desc, restarted); !refused.empty()) {
    gst_webrtc_session_description_free(desc);
    g_message("webrtc: remote description refused: %s", refused.c_str());
    runOnMain([done, refused] { done(refused); });
    return;
  }
  if (desc->type == GST_WEBRTC_SDP_TYPE_OFFER) {
    // A peer that cannot take our video encoding gets the one it offers; a webrtcbin cannot
    // change the encoder behind a negotiated sender, so it starts over with the new one.
    const bool recoded = followVideoCodec(desc->sdp);
    if ((restarted || recoded) && !rebuild()) {
      gst_webrtc_session_description_free(desc);
      runOnMain([done] { done("OperationError: the connection could not restart"); });
      return;
    }
    adaptToOffer(desc->sdp);
  } else if (signaling_ == api::SignalingState::haveLocalOffer && restarted) {
    // The peer restarted and answers the offer we sent again. Our offer only stays valid on a
    // fresh webrtcbin that takes its credentials and keeps the certificate it names.
    auto offer = localDescription();
    const std::string pem = certificate();
    gst_webrtc_session_description_free(desc);
    if (!offer || !rebuild()) {
      runOnMain([done] { done("OperationError: the connection could not restart"); });
      return;
    }
    ensureReceivers({{"mandatory", {{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}}}});
    std::weak_ptr<GstPeerConnection> weak = weak_from_this();
    setLocalDescription(*offer, [weak, pem, description, done](const api::Error& error) {
      auto self = weak.lock();
      if (!self) return;
      if (!error.empty()) {
        done(error);
        return;
      }
      self->useCertificate(pem);
      self->applyRemote(toGst(description), done);
    });
    return;
  }
  applyRemote(desc, std::move(done));
}

// Takes the description.
void GstPeerConnection::applyRemote(GstWebRTCSessionDescription* desc, api::DoneCallback done) {
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  GstPromise* promise = expect(
      [weak, done](GstPromise* p) {
        std::string error = errorOf(p, "the remote description was refused");
        auto self = weak.lock();
        if (self && error.empty()) {
          self->remoteSet_ = true;
          self->addPendingCandidates();
        }
        done(error);
      },
      [done] { done(kClosed); });
  g_signal_emit_by_name(webrtc_, "set-remote-description", desc, promise);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(desc);
}

static std::optional<api::SessionDescription> descriptionOf(GstElement* webrtc, const char* property) {
  if (!webrtc) return std::nullopt;
  GstWebRTCSessionDescription* d = nullptr;
  g_object_get(webrtc, property, &d, nullptr);
  if (!d) return std::nullopt;
  api::SessionDescription out{typeName(d->type), sdpText(d)};
  gst_webrtc_session_description_free(d);
  return out;
}

std::optional<api::SessionDescription> GstPeerConnection::localDescription() const {
  return closed_ ? std::nullopt : descriptionOf(webrtc_, "local-description");
}
std::optional<api::SessionDescription> GstPeerConnection::remoteDescription() const {
  return closed_ ? std::nullopt : descriptionOf(webrtc_, "remote-description");
}

void GstPeerConnection::addCandidate(const api::IceCandidate& candidate, api::DoneCallback done) {
  if (closed_) {
    runOnMain([done] { if (done) done(kClosed); });
    return;
  }
  if (!remoteSet_) {
    // webrtcbin needs the remote description to place a candidate: keep it until then.
    const bool kept = earlyCandidates_.add(candidate);
    if (!kept) g_message("webrtc: too many candidates before the remote description, one dropped");
    runOnMain([done, kept] {
      if (done) done(kept ? std::string() : std::string("OperationError: too many candidates before the remote description"));
    });
    return;
  }
  int mline = candidate.sdpMLineIndex.value_or(-1);
  if (mline < 0 && candidate.sdpMid) {
    GstWebRTCSessionDescription* remote = nullptr;
    g_object_get(webrtc_, "remote-description", &remote, nullptr);
    if (remote) {
      for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp); ++i) {
        const char* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(remote->sdp, i), "mid");
        if (mid && *candidate.sdpMid == mid) mline = static_cast<int>(i);
      }
      gst_webrtc_session_description_free(remote);
    }
  }
  if (mline < 0 || candidate.candidate.empty()) {
    // An empty candidate ends the peer's gathering; webrtcbin needs nothing for it.
    runOnMain([done, empty = candidate.candidate.empty()] {
      if (done) done(empty ? std::string() : std::string("OperationError: the candidate names no media line"));
    });
    return;
  }
  // Browsers hide host addresses behind mDNS names; libnice wants an address.
  if (const auto host = mdnsHost(candidate.candidate); !host.empty()) {
    resolveAndAdd(candidate.candidate, host, static_cast<guint>(mline));
  } else {
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(mline), candidate.candidate.c_str());
  }
  runOnMain([done] { if (done) done({}); });
}

// A peer may name many hosts: only a few look-ups run at once, the others wait their turn.
void GstPeerConnection::resolveAndAdd(const std::string& candidate, const std::string& host, guint mline) {
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  const bool queued = lookups_.submit([weak, candidate, host, mline](std::function<void()> done) {
    struct Lookup {
      std::weak_ptr<GstPeerConnection> owner;
      std::string candidate;
      std::string host;
      guint mline;
      std::function<void()> done;
    };
    auto* lookup = new Lookup{weak, candidate, host, mline, std::move(done)};
    GResolver* resolver = g_resolver_get_default();
    g_resolver_lookup_by_name_async(
        resolver, host.c_str(), nullptr,
        [](GObject* resolver, GAsyncResult* result, gpointer user) {
          std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(user));
          GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, nullptr);
          guardCallback("the candidate host look-up", [&] {
            auto self = lookup->owner.lock();
            if (addresses && self && !self->closed_) {
              gchar* address = g_inet_address_to_string(G_INET_ADDRESS(addresses->data));
              std::string line = lookup->candidate;
              line.replace(line.find(lookup->host), lookup->host.size(), address);
              g_free(address);
              g_signal_emit_by_name(self->webrtc_, "add-ice-candidate", lookup->mline, line.c_str());
            } else if (!addresses) {
              g_message("webrtc: cannot resolve the candidate host %s", lookup->host.c_str());
            }
          });
          g_resolver_free_addresses(addresses);
          lookup->done();
        },
        lookup);
    g_object_unref(resolver);
  });
  if (!queued) g_message("webrtc: too many candidate host look-ups waiting, one dropped");
}

void GstPeerConnection::addPendingCandidates() {
  for (auto& c : earlyCandidates_.take()) addCandidate(c, nullptr);
}

void GstPeerConnection::onPadAdded(GstElement* webrtc, GstPad* pad, unsigned generation) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  std::string encoding = gst_structure_get_string(s, "encoding-name") ? gst_structure_get_string(s, "encoding-name") : "";
  std::string media = gst_structure_get_string(s, "media") ? gst_structure_get_string(s, "media") : "";
  gst_caps_unref(caps);
  for (auto& c : encoding) c = g_ascii_toupper(c);

  std::string description;
  const bool video = media == "video";
  // A picture starts at a key frame: the depayloader asks the sender for one (PLI) as soon as
  // it sees data without it, instead of waiting for the sender's next scheduled one. Pictures
  // leave as decoded: the renderer converts them at the size it shows them.
  if (encoding == "VP8")
    description = "queue ! rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec ! appsink name=out";
  else if (encoding == "H264")
    description = "queue ! rtph264depay request-keyframe=true wait-for-keyframe=true ! h264parse ! avdec_h264 ! "
                  "appsink name=out";
  else if (encoding == "OPUS")
    description = std::string("queue ! rtpopusdepay ! opusdec name=dec ! audioconvert ! audioresample ! ") +
                  (muteRemoteAudio_ ? "fakesink sync=false" : "autoaudiosink");
  else {
    description = "fakesink sync=false";
  }
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
  if (!bin) {
    g_warning("webrtc: cannot receive %s: %s", encoding.c_str(), error ? error->message : "?");
    if (error) g_error_free(error);
    return;
  }
  auto track = std::make_shared<GstTrack>(video ? "video" : "audio", newId(), encoding);
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  if (GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out")) {
    g_object_set(out, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    struct Data {
      std::weak_ptr<GstPeerConnection> pc;
      std::weak_ptr<GstTrack> track;
    };
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer user) -> GstFlowReturn {
      GstSample* sample = gst_app_sink_pull_sample(sink);
      if (!sample) return GST_FLOW_EOS;
      guardCallback("the receive sink", [&] {
        auto* d = static_cast<Data*>(user);
        if (auto pc = d->pc.lock()) {
          if (pc->videoFrames_.fetch_add(1) == 0) {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
              pc->frameWidth_ = GST_VIDEO_INFO_WIDTH(&info);
              pc->frameHeight_ = GST_VIDEO_INFO_HEIGHT(&info);
            }
          }
        }
        if (auto t = d->track.lock()) t->deliver(sample);
      });
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, new Data{weak, track},
                               [](gpointer user) { delete static_cast<Data*>(user); });
    gst_object_unref(out);
  }
  if (GstElement* dec = gst_bin_get_by_name(GST_BIN(bin), "dec")) {
    GstPad* decSrc = gst_element_get_static_pad(dec, "src");
    gst_pad_add_probe(decSrc, GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad*, GstPadProbeInfo* info, gpointer user) -> GstPadProbeReturn {
                        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
                        auto* w = static_cast<std::weak_ptr<GstPeerConnection>*>(user);
                        if (auto pc = w->lock(); pc && GST_BUFFER_DURATION_IS_VALID(b))
                          pc->audioSamples_ += gst_util_uint64_scale(GST_BUFFER_DURATION(b), 48000, GST_SECOND);
                        return GST_PAD_PROBE_OK;
                      },
                      new std::weak_ptr<GstPeerConnection>(weak),
                      [](gpointer user) { delete static_cast<std::weak_ptr<GstPeerConnection>*>(user); });
    gst_object_unref(decSrc);
    gst_object_unref(dec);
  }
  // The pipeline of the webrtcbin that made the pad: the main loop may be replacing ours.
  GstObject* pipeline = gst_object_get_parent(GST_OBJECT(webrtc));
  if (!pipeline) {
    gst_object_unref(gst_object_ref_sink(bin));
    return;
  }
  gst_bin_add(GST_BIN(pipeline), bin);
  gst_object_unref(pipeline);
  gst_element_sync_state_with_parent(bin);
  GstPad* sink = gst_element_get_static_pad(bin, "sink");
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
  if (video) {
    // Ask the sender for a key frame now: decoding cannot start without one.
    gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }

  GstWebRTCRTPTransceiver* trans = nullptr;
  g_object_get(pad, "transceiver", &trans, nullptr);
  runOnMain([weak, track, trans, generation] {
    auto self = weak.lock();
    if (!self || self->closed_ || self->generation_ != generation) {
      if (trans) gst_object_unref(trans);
      return;
    }
    api::TrackEvent event;
    event.track = track;
    // Stream and track identifiers come from the sender's "msid" line.
    std::string streamId = "remote";
    if (trans) {
      auto t = self->wrap(trans);
      event.transceiver = t;
      gst_object_unref(trans);
      const int mline = t->mline();
      GstWebRTCSessionDescription* remote = nullptr;
      g_object_get(self->webrtc_, "remote-description", &remote, nullptr);
      if (remote && mline >= 0 && static_cast<guint>(mline) < gst_sdp_message_medias_len(remote->sdp)) {
        if (const char* msid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(remote->sdp, mline), "msid")) {
          gchar** parts = g_strsplit(msid, " ", 2);
          if (parts[0] && *parts[0]) streamId = parts[0];
          if (parts[0] && parts[1] && *parts[1]) track->setId(parts[1]);
          g_strfreev(parts);
        }
      }
      if (remote) gst_webrtc_session_description_free(remote);
    }
    auto stream = std::make_shared<GstStream>(streamId);
    stream->addTrack(event.track);
    event.streams.push_back(stream);
    if (self->handlers_.onTrack) self->handlers_.onTrack(event);
  });
}

namespace {

// A numeric field whatever its integer or floating type (it differs between GStreamer versions).
std::optional<double> numberField(const GstStructure* stats, const char* name) {
  const GValue* value = gst_structure_get_value(stats, name);
  if (!value) return std::nullopt;
  GValue number = G_VALUE_INIT;
  g_value_init(&number, G_TYPE_DOUBLE);
  std::optional<double> result;
  if (g_value_type_transformable(G_VALUE_TYPE(value), G_TYPE_DOUBLE) && g_value_transform(value, &number)) {
    result = g_value_get_double(&number);
  }
  g_value_unset(&number);
  return result;
}

// A stream's lost packets. webrtcbin's own "packets-lost" is a jitter buffer's count that is not
// matched to the stream (every stream of a reply shows the same one, often the sound's, which
// loses nothing); the RTP session's count of this stream's sequence gaps, nested as
// "gst-rtpsource-stats", is the stream's own.
double packetsLost(const GstStructure* inbound) {
  const GValue* nested = gst_structure_get_value(inbound, "gst-rtpsource-stats");
  if (nested && GST_VALUE_HOLDS_STRUCTURE(nested)) {
    if (auto lost = numberField(gst_value_get_structure(nested), "packets-lost")) return std::max(0.0, *lost);
  }
  return std::max(0.0, numberField(inbound, "packets-lost").value_or(0));
}

// Adds up the received streams of a "get-stats" reply; the round trip is the first one measured
// (the remote side's reports on what we send, or the transport's).
gboolean addStats(GQuark, const GValue* value, gpointer data) {
  auto* report = static_cast<api::LinkStatsReport*>(data);
  if (!GST_VALUE_HOLDS_STRUCTURE(value)) return TRUE;
  const GstStructure* stats = gst_value_get_structure(value);
  GstWebRTCStatsType type{};
  if (!gst_structure_get(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) return TRUE;
  if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
    report->packetsReceived += static_cast<std::uint64_t>(numberField(stats, "packets-received").value_or(0));
    report->bytesReceived += static_cast<std::uint64_t>(numberField(stats, "bytes-received").value_or(0));
    report->packetsLost += static_cast<std::int64_t>(packetsLost(stats));
  }
  const auto rtt = numberField(stats, "round-trip-time");
  if (!report->roundTripTimeSeconds && rtt && *rtt > 0) report->roundTripTimeSeconds = *rtt;
  return TRUE;
}

}  // namespace

void GstPeerConnection::getStats(std::function<void(const api::LinkStatsReport&)> done) {
  if (!webrtc_ || closed_) {
    runOnMain([done] { done({}); });
    return;
  }
  GstPromise* promise = expect(
      [done](GstPromise* p) {
        api::LinkStatsReport report;
        if (const GstStructure* reply = gst_promise_get_reply(p)) {
          gst_structure_foreach(reply, addStats, &report);
        }
        done(report);
      },
      [done] { done({}); });
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise);
  gst_promise_unref(promise);
}

api::ReceiveStats GstPeerConnection::receiveStats() const {
  return {videoFrames_.load(), audioSamples_.load(), frameWidth_.load(), frameHeight_.load()};
}

void GstPeerConnection::closeAfterFailure() {
  pipeline_ = webrtc_ = nullptr;
  close();
}

void GstPeerConnection::close() {
  if (closed_) return;
  closed_ = true;
  if (livenessTimer_) g_source_remove(livenessTimer_);
  livenessTimer_ = 0;
  for (auto& b : sendBranches_) {
    if (b->track) {
      b->track->removeConsumer(b.get());
      b->track->removeEnabledListener(b.get());
    }
  }
  teardownPipeline();
  sendBranches_.clear();
  signaling_ = api::SignalingState::closed;
  ice_ = api::IceConnectionState::closed;
  connection_ = api::PeerConnectionState::closed;
  // The owner often lets the connection go right after closing it: the handlers see closed anyway.
  auto handlers = handlers_;
  runOnMain([handlers] {
    if (handlers.onSignalingState) handlers.onSignalingState(api::SignalingState::closed);
    if (handlers.onIceConnectionState) handlers.onIceConnectionState(api::IceConnectionState::closed);
    if (handlers.onConnectionState) handlers.onConnectionState(api::PeerConnectionState::closed);
  });
}

}  // namespace quilo_webrtc
