/*
 * Runs one WebRTC connection on a webrtcbin: starts, replaces and tears down its pipeline, links
 * senders and received tracks, and turns its signals into handler calls. Signals come on GStreamer
 * threads and are passed to the main loop with a weak owner and a generation number, so those of a
 * closed connection or a replaced webrtcbin are dropped there. Requests that expect a reply go
 * through expect(), which lets a teardown end them. A rebuild swaps the webrtcbin under the same
 * sendBranches_, whereas close() lets these go as well and is final.
 */
#include "plugins/webrtc/gst/gst_peer_connection.h"

#include "plugins/webrtc/gst/link_stats.h"
#include "plugins/webrtc/gst/session_description.h"

namespace quilo_webrtc {

// What webrtcbin's signal handlers hold: the connection, weakly, and the generation of the
// webrtcbin they were connected to, so that late events of a replaced one are dropped.
struct GstPeerConnection::SignalData {
  std::weak_ptr<GstPeerConnection> owner;
  unsigned generation;
  // The connection, when it lives, still on this webrtcbin and not closed (main loop only).
  std::shared_ptr<GstPeerConnection> current() const {
    auto self = owner.lock();
    return self && self->isCurrent(generation) ? self : nullptr;
  }
};

std::shared_ptr<GstPeerConnection> GstPeerConnection::create(const api::Configuration& configuration,
                                                             const api::EngineOptions& options, api::Error* error) {
  // Starting is a separate step because the signal handlers need weak_from_this(), which is still
  // empty inside a constructor. When start() fails, the half-made connection is destroyed on
  // return and its destructor closes it.
  std::shared_ptr<GstPeerConnection> pc(new GstPeerConnection());
  pc->options_ = options;
  pc->configuration_ = configuration;
  pc->muteRemoteAudio_ = options.muteRemoteAudio;
  if (!pc->start(error)) return nullptr;
  return pc;
}

GstPeerConnection::~GstPeerConnection() { close(); }

// ---- the webrtcbin lifecycle ----

bool GstPeerConnection::start(api::Error* error) {
  pipeline_ = startWebRtcPipeline(configuration_, options_, liveness_, error);
  if (!pipeline_) return false;
  // teardownPipeline() sets this back to null, which getTransceivers() and getStats() take to mean
  // that there is nothing to ask.
  webrtc_ = pipeline_->webrtc;
  connectSignals();
  // A rebuild comes through here with the timer still running, so it is started only when none is
  // active.
  if (!livenessTimer_.active()) startLivenessTimer();
  return true;
}

void GstPeerConnection::startLivenessTimer() {
  using Owner = std::weak_ptr<GstPeerConnection>;
  livenessTimer_ = quilo::SourceId(g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 1,
      [](gpointer data) -> gboolean {
        // The weak owner lets the connection die while the timer runs. The strong reference taken
        // for each tick keeps it alive until the check is over, even if the check leads its owner
        // to let it go.
        auto self = CallbackData<Owner>::of(data).lock();
        if (!self || self->closed_) return G_SOURCE_REMOVE;
        guardCallback("the liveness check", [&] { self->checkLiveness(); });
        return G_SOURCE_CONTINUE;
      },
      CallbackData<Owner>::make(weak_from_this()), CallbackData<Owner>::release));
}

void GstPeerConnection::connectSignals() {
  // Each webrtcbin gets its own number. If a rebuild moves it from 3 to 4, a candidate queued with
  // 3 no longer matches when the main loop reaches it and is dropped.
  const SignalData data{weak_from_this(), ++generation_};
  connectNegotiationSignals(data);
  connectMediaSignals(data);
}

void GstPeerConnection::connectNegotiationSignals(const SignalData& data) {
  signals_.push_back(connectWithData(webrtc_, "on-negotiation-needed", G_CALLBACK(+[](GstElement*, gpointer user) {
                                       guardCallback("on-negotiation-needed", [&] {
                                         // The closure takes a copy of the SignalData, so the
                                         // queued call does not depend on the handler still being
                                         // connected when it runs.
                                         runOnMain([data = CallbackData<SignalData>::of(user)] {
                                           auto self = data.current();
                                           if (self && self->handlers_.onRenegotiationNeeded)
                                             self->handlers_.onRenegotiationNeeded();
                                         });
                                       });
                                     }),
                                     data));
  signals_.push_back(connectWithData(
      webrtc_, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* line, gpointer user) {
        guardCallback("on-ice-candidate", [&] {
          // The line belongs to the signal emission and may be gone by the time the main loop
          // runs, so it is copied here; null becomes an empty string.
          runOnMain([data = CallbackData<SignalData>::of(user), mline, candidate = std::string(line ? line : "")] {
            auto self = data.current();
            if (!self || !self->handlers_.onIceCandidate) return;
            api::IceCandidate c{candidate, std::nullopt, static_cast<int>(mline)};
            // Only transceivers wrapped so far are searched. If none has this media line, sdpMid
            // stays unset and the line index alone places the candidate.
            for (auto& t : self->transceivers_)
              if (t->mline() == static_cast<int>(mline)) c.sdpMid = t->mid();
            self->handlers_.onIceCandidate(c);
          });
        });
      }),
      data));
  // NACK feedback is dropped from our descriptions unless asked for.
  signals_.emplace_back(webrtc_,
                        g_signal_connect(webrtc_, "on-new-transceiver",
                                         G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver* trans, gpointer) {
                                           // Set during the emission instead of through runOnMain,
                                           // so it does not wait for the main loop. It touches
                                           // nothing but the transceiver and so needs no
                                           // SignalData.
                                           g_object_set(trans, "do-nack", TRUE, nullptr);
                                         }),
                                         nullptr));
}

void GstPeerConnection::connectMediaSignals(const SignalData& data) {
  signals_.push_back(connectWithData(webrtc_, "pad-added",
                                     G_CALLBACK(+[](GstElement* webrtc, GstPad* pad, gpointer user) {
                                       guardCallback("pad-added", [&] {
                                         const auto* data = &CallbackData<SignalData>::of(user);
                                         // current() may be used on the main loop only, so here
                                         // just the owner is locked; the generation travels along
                                         // and is checked when the track is announced.
                                         if (auto self = data->owner.lock())
                                           self->onPadAdded(webrtc, pad, data->generation);
                                       });
                                     }),
                                     data));
  // State changes: the value is read on the webrtcbin thread so that no step is lost.
  signals_.push_back(connectWithData(webrtc_, "notify", G_CALLBACK(+[](GObject* obj, GParamSpec* pspec, gpointer user) {
                                       guardCallback("the state notification", [&] {
                                         const std::string property = pspec->name;
                                         if (property != "signaling-state" && property != "ice-gathering-state" &&
                                             property != "ice-connection-state" && property != "connection-state")
                                           return;
                                         gint value = 0;
                                         // Were the value read later on the main loop, a quick
                                         // step from connecting to connected would show up as
                                         // connected twice.
                                         g_object_get(obj, pspec->name, &value, nullptr);
                                         runOnMain([data = CallbackData<SignalData>::of(user), property, value] {
                                           if (auto self = data.current()) self->stateChanged(property, value);
                                         });
                                       });
                                     }),
                                     data));
}

// A promise whose reply reaches `onReply` on the main loop. Until then the operation is
// outstanding: when the webrtcbin goes first (close, restart) `onAbandon` runs instead, so that
// no caller waits for ever on a reply that will not come.
GstPromisePtr GstPeerConnection::expect(std::function<void(GstPromise*)> onReply, std::function<void()> onAbandon) {
  // The operation is registered before the promise exists, so even a reply given during the
  // emission finds its entry.
  const std::uint64_t id = ++lastOperation_;
  outstanding_.emplace(id, std::move(onAbandon));
  struct Data {
    std::weak_ptr<GstPeerConnection> owner;
    std::uint64_t id;
    std::function<void(GstPromise*)> onReply;
  };
  return GstPromisePtr(gst_promise_new_with_change_func(
      [](GstPromise* promise, gpointer user) {
        guardCallback("a promise reply", [&] {
          auto* d = &CallbackData<Data>::of(user);
          // Held by the reply until it ran, even if it throws.
          std::shared_ptr<GstPromise> held(gst_promise_ref(promise), GstPromiseUnref());
          runOnMain([owner = d->owner, id = d->id, onReply = d->onReply, held] {
            auto self = owner.lock();
            // Erasing the entry decides who answers: a reply that finds it runs onReply, while one
            // that comes after abandonOutstanding() finds nothing and is ignored. A caller thus
            // never gets both.
            if (self && self->outstanding_.erase(id) > 0) onReply(held.get());
          });
        });
      },
      CallbackData<Data>::make({weak_from_this(), id, std::move(onReply)}), CallbackData<Data>::release));
}

void GstPeerConnection::abandonOutstanding() {
  // The map is emptied before the callbacks are queued, and they run later from the main loop, so
  // an operation that one of them starts is not abandoned with the old ones and none re-enters the
  // teardown.
  auto pending = std::move(outstanding_);
  outstanding_.clear();
  for (auto& [id, abandon] : pending) runOnMain(abandon);
}

void GstPeerConnection::teardownPipeline() {
  // Comes before the pipeline check, so waiting callers are answered even when there is no
  // pipeline to stop.
  abandonOutstanding();
  if (!pipeline_) return;
  // The handlers go before the pipeline is stopped, so that stopping it raises no further events
  // here.
  signals_.clear();
  transceivers_.clear();
  // Branches are cut from the old webrtcbin but stay in sendBranches_, where rebuild() finds them
  // again.
  for (auto& b : sendBranches_) b->detachSource();
  webrtc_ = nullptr;
  stopWebRtcPipeline(std::move(*pipeline_));
  pipeline_.reset();
}

// A fresh webrtcbin that keeps our tracks and senders.
bool GstPeerConnection::rebuild() {
  // The old pipeline has to go first, since start() overwrites pipeline_ and webrtc_.
  teardownPipeline();
  api::Error error;
  if (!start(&error)) {
    g_warning("webrtc: cannot restart the connection: %s", error.message().c_str());
    // Nothing is left to run the link on: end as a closed connection.
    close();
    return false;
  }
  for (auto& b : sendBranches_) {
    buildSendBranch(*b);
    // A rebuilt branch takes its state from the track: a muted track stays muted, and a branch
    // without a track is off.
    b->setEnabled(b->track && b->track->enabled());
  }
  resetNegotiation();
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  // Reported from the main loop, after the caller has finished. The states are read when the call
  // runs, so progress made by then is included, and a further rebuild or a close cancels it.
  runOnMain([weak, generation = generation_] {
    auto self = weak.lock();
    if (self && self->isCurrent(generation)) self->report(self->realIce_, self->realConnection_);
  });
  return true;
}

void GstPeerConnection::resetNegotiation() {
  // Early candidates and the selected pair belong to the negotiation with the old webrtcbin and
  // mean nothing to the new one. ice_ and connection_ are left alone here; rebuild() has report()
  // deal with them.
  remoteSet_ = false;
  earlyCandidates_.clear();
  selectedPair_.reset();
  signaling_ = api::SignalingState::stable;
  gathering_ = api::IceGatheringState::newState;
  liveness_.reset();
  realIce_ = api::IceConnectionState::newState;
  realConnection_ = api::PeerConnectionState::newState;
}

void GstPeerConnection::close() {
  if (closed_) return;
  // Set before anything is undone, so a nested call, or the destructor's after an explicit close,
  // returns at once, and events already queued are dropped.
  closed_ = true;
  livenessTimer_.remove();
  for (auto& b : sendBranches_) b->detachTrack();
  teardownPipeline();
  sendBranches_.clear();
  // The getters show closed as soon as close() returns, while the handlers hear of it on a later
  // turn of the main loop.
  signaling_ = api::SignalingState::closed;
  ice_ = api::IceConnectionState::closed;
  connection_ = api::PeerConnectionState::closed;
  // The owner often lets the connection go right after closing it: the handlers see closed anyway.
  runOnMain([handlers = handlers_] {
    if (handlers.onSignalingState) handlers.onSignalingState(api::SignalingState::closed);
    if (handlers.onIceConnectionState) handlers.onIceConnectionState(api::IceConnectionState::closed);
    if (handlers.onConnectionState) handlers.onConnectionState(api::PeerConnectionState::closed);
  });
}

// ---- senders, transceivers and what arrives ----

std::shared_ptr<Transceiver> GstPeerConnection::wrap(GstWebRTCRTPTransceiver* gst) const {
  // There is one wrapper per transceiver: the kind and branch that buildSendBranch() stores are
  // seen again by whoever gets it from getTransceivers().
  for (auto& t : transceivers_)
    if (t->gst.get() == gst) return t;
  auto t = std::make_shared<Transceiver>(gst);
  transceivers_.push_back(t);
  return t;
}

std::vector<api::TransceiverPtr> GstPeerConnection::getTransceivers() const {
  std::vector<api::TransceiverPtr> out;
  if (closed_ || !webrtc_) return out;
  GArray* all = nullptr;
  // Asks webrtcbin each time, so transceivers that came from a remote description are included,
  // and are wrapped on first sight.
  g_signal_emit_by_name(webrtc_, "get-transceivers", &all);
  if (!all) return out;
  GArrayPtr held(all);
  for (guint i = 0; i < all->len; ++i) out.push_back(wrap(g_array_index(all, GstWebRTCRTPTransceiver*, i)));
  return out;
}

api::SenderPtr GstPeerConnection::addTrack(api::TrackPtr track, api::StreamPtr) {
  // A track from another implementation fails the cast and gives null, as does a closed
  // connection.
  auto gt = std::dynamic_pointer_cast<GstTrack>(track);
  if (closed_ || !gt) return nullptr;
  auto branch = std::make_shared<SendBranch>(gt->mediaKind());
  if (!buildSendBranch(*branch)) return nullptr;
  branch->attach(gt);
  // Added only once it is built, so a failed attempt leaves nothing behind for rebuild() to
  // repeat.
  sendBranches_.push_back(branch);
  return std::make_shared<Sender>(branch);
}

bool GstPeerConnection::buildSendBranch(SendBranch& branch) {
  if (!branch.build(pipeline_->pipeline.get(), webrtc_, videoCodec_)) return false;
  // The transceiver exists only after build(). On a rebuild transceivers_ has been emptied, so the
  // branch gets a fresh wrapper for its new transceiver.
  auto t = wrap(branch.transceiver.get());
  t->kind = branch.kind;
  t->branch = branch.shared_from_this();
  return true;
}

void GstPeerConnection::onPadAdded(GstElement* webrtc, GstPad* pad, unsigned generation) {
  // webrtcbin also announces the sink pads through which we send; only source pads carry received
  // media.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  auto receiver = makeReceiveBin(pad, received_, muteRemoteAudio_);
  // Linked right here on the webrtcbin's thread, because data may flow as soon as the signal
  // returns and would fail on an unlinked pad. Only the announcement waits for the main loop.
  if (!receiver || !linkReceiveBin(webrtc, pad, *receiver)) return;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  // The property read gives us a reference of our own; it is held until the announcement ran and
  // may be null, which announceTrack() allows for.
  std::shared_ptr<GstWebRTCRTPTransceiver> held = GObjectPtr<GstWebRTCRTPTransceiver>(transceiver);
  runOnMain([weak = weak_from_this(), track = receiver->track, held, generation] {
    auto self = weak.lock();
    if (self && self->isCurrent(generation)) self->announceTrack(track, held.get());
  });
}

// Stream and track identifiers come from the sender's "msid" line.
void GstPeerConnection::announceTrack(const std::shared_ptr<GstTrack>& track, GstWebRTCRTPTransceiver* transceiver) {
  api::TrackEvent event;
  event.track = track;
  std::string streamId = "remote";
  if (transceiver) {
    auto t = wrap(transceiver);
    event.transceiver = t;
    if (auto remote = currentDescription(webrtc_, "remote-description")) {
      auto [stream, trackId] = msidOf(remote->sdp, t->mline());
      if (!stream.empty()) streamId = stream;
      // The track gets the sender's id before onTrack sees it. Without an "msid" it keeps the one
      // it was made with, and the stream is called "remote".
      if (!trackId.empty()) track->setId(trackId);
    }
  }
  // Each track gets a stream object of its own: audio and video that both name stream "s1" arrive
  // as two objects with the id "s1", holding one track each.
  auto stream = std::make_shared<GstStream>(streamId);
  stream->addTrack(event.track);
  event.streams.push_back(stream);
  if (handlers_.onTrack) handlers_.onTrack(event);
}

void GstPeerConnection::getStats(std::function<void(const api::LinkStatsReport&)> done) {
  if (!webrtc_ || closed_) {
    // `done` is called from the main loop and never inside getStats(). It gets an empty report
    // when the connection is closed, and likewise when a teardown comes before the reply.
    runOnMain([done] { done({}); });
    return;
  }
  auto promise = expect([done](GstPromise* p) { done(linkStatsOf(gst_promise_get_reply(p))); }, [done] { done({}); });
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise.get());
}

}  // namespace quilo_webrtc
