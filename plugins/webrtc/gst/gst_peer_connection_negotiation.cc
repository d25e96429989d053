// Offers, answers and candidates of a GstPeerConnection.
#include <algorithm>

#include "plugins/webrtc/gst/gst_peer_connection.h"
#include "plugins/webrtc/gst/ice_candidates.h"
#include "plugins/webrtc/gst/rtp_codecs.h"
#include "plugins/webrtc/gst/session_description.h"

namespace quilo_webrtc {

namespace {

const char* kClosed = "InvalidStateError: the connection is closed";
const char* kUnreadable = "SyntaxError: not a session description";
const char* kNoRestart = "OperationError: the connection could not restart";

// Gives `done` its result on the main loop, never inside the caller's stack.
void later(const api::DoneCallback& done, api::Error error = {}) {
  runOnMain([done, error] {
    if (done) done(error);
  });
}

}  // namespace

// ---- descriptions ----

void GstPeerConnection::createDescription(bool offer, SdpCallback done) {
  if (closed_) {
    runOnMain([done] { done(api::Error(kClosed), {}); });
    return;
  }
  const char* failed = offer ? "the offer could not be created" : "the answer could not be created";
  auto promise = expect(
      [done, offer, failed](GstPromise* p) {
        auto description = repliedDescription(p, offer ? "offer" : "answer");
        if (!description) {
          const api::Error error = errorOf(p, failed);
          done(error ? error : api::Error(failed), {});
          return;
        }
        done({}, fromGst(*description));
      },
      [done] { done(api::Error(kClosed), {}); });
  g_signal_emit_by_name(webrtc_, offer ? "create-offer" : "create-answer", nullptr, promise.get());
}

void GstPeerConnection::createOffer(const nlohmann::json& constraints, SdpCallback done) {
  if (!closed_) ensureReceivers(constraints);
  createDescription(true, std::move(done));
}

void GstPeerConnection::createAnswer(const nlohmann::json&, SdpCallback done) {
  createDescription(false, std::move(done));
}

void GstPeerConnection::setLocalDescription(const api::SessionDescription& description, api::DoneCallback done) {
  auto desc = closed_ ? nullptr : toGst(description);
  if (!desc) {
    later(done, api::Error(closed_ ? kClosed : kUnreadable));
    return;
  }
  auto promise = expect([done](GstPromise* p) { done(errorOf(p, "the local description was refused")); },
                        [done] { done(api::Error(kClosed)); });
  g_signal_emit_by_name(webrtc_, "set-local-description", desc.get(), promise.get());
}

void GstPeerConnection::setRemoteDescription(const api::SessionDescription& description, api::DoneCallback done) {
  auto desc = closed_ ? nullptr : toGst(description);
  if (!desc || gst_sdp_message_medias_len(desc->sdp) == 0) {
    later(done, api::Error(closed_ ? kClosed : kUnreadable));
    return;
  }
  const bool restarted = credentialsChanged(desc->sdp);
  if (auto refused = refusal(desc.get(), restarted)) {
    g_message("webrtc: remote description refused: %s", refused.message().c_str());
    later(done, refused);
    return;
  }
  if (desc->type == GST_WEBRTC_SDP_TYPE_OFFER) {
    takeRemoteOffer(std::move(desc), std::move(done), restarted);
  } else if (signaling_ == api::SignalingState::haveLocalOffer && restarted) {
    restartOurOffer(description, std::move(done));
  } else {
    applyRemote(std::move(desc), std::move(done));
  }
}

// A peer that cannot take our video encoding gets the one it offers; a webrtcbin cannot change
// the encoder behind a negotiated sender, so it starts over with the new one.
void GstPeerConnection::takeRemoteOffer(GstDescriptionPtr desc, api::DoneCallback done, bool restarted) {
  const bool recoded = followVideoCodec(desc->sdp);
  if ((restarted || recoded) && !rebuild()) {
    later(done, api::Error(kNoRestart));
    return;
  }
  adaptToOffer(desc->sdp);
  applyRemote(std::move(desc), std::move(done));
}

// The peer restarted and answers the offer we sent again. Our offer only stays valid on a fresh
// webrtcbin that takes its credentials and keeps the certificate it names.
void GstPeerConnection::restartOurOffer(const api::SessionDescription& answer, api::DoneCallback done) {
  auto offer = localDescription();
  const std::string pem = certificate();
  if (!offer || !rebuild()) {
    later(done, api::Error(kNoRestart));
    return;
  }
  ensureReceivers({{"mandatory", {{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}}}});
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  setLocalDescription(*offer, [weak, pem, answer, done](const api::Error& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      done(error);
      return;
    }
    self->useCertificate(pem);
    self->applyRemote(toGst(answer), done);
  });
}

void GstPeerConnection::applyRemote(GstDescriptionPtr desc, api::DoneCallback done) {
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  auto promise = expect(
      [weak, done](GstPromise* p) {
        const api::Error error = errorOf(p, "the remote description was refused");
        auto self = weak.lock();
        if (self && !error) {
          self->remoteSet_ = true;
          self->addPendingCandidates();
        }
        done(error);
      },
      [done] { done(api::Error(kClosed)); });
  g_signal_emit_by_name(webrtc_, "set-remote-description", desc.get(), promise.get());
}

std::optional<api::SessionDescription> GstPeerConnection::localDescription() const {
  auto d = closed_ ? nullptr : currentDescription(webrtc_, "local-description");
  return d ? std::optional(fromGst(*d)) : std::nullopt;
}

std::optional<api::SessionDescription> GstPeerConnection::remoteDescription() const {
  auto d = closed_ ? nullptr : currentDescription(webrtc_, "remote-description");
  return d ? std::optional(fromGst(*d)) : std::nullopt;
}

// Why a remote description is not taken, if it is not. webrtcbin makes a transceiver for every
// remote media line: only the ones we negotiate are taken. Each restart builds a whole pipeline:
// a peer that keeps changing its credentials gets at most one every two seconds.
api::Error GstPeerConnection::refusal(GstWebRTCSessionDescription* desc, bool restarted) {
  if (auto refused = checkMediaLines(desc->sdp); !refused.empty()) return api::Error("InvalidAccessError: " + refused);
  const bool rebuilds =
      restarted && (desc->type == GST_WEBRTC_SDP_TYPE_OFFER || signaling_ == api::SignalingState::haveLocalOffer);
  if (rebuilds && !rebuilds_.allow(RebuildLimiter::Clock::now()))
    return api::Error("OperationError: the peer restarts too often");
  return {};
}

// webrtcbin cannot restart ICE. A peer that lost its connection comes back with new
// credentials: start over on a fresh webrtcbin that keeps our tracks and senders.
bool GstPeerConnection::credentialsChanged(GstSDPMessage* incoming) {
  auto current = currentDescription(webrtc_, "remote-description");
  return current && iceUfrag(current->sdp) != iceUfrag(incoming);
}

bool GstPeerConnection::followVideoCodec(const GstSDPMessage* offer) {
  const std::string codec = sendableVideoCodec(offer);
  if (codec.empty() || codec == videoCodec_) return false;
  videoCodec_ = codec;
  const bool sendsVideo = std::any_of(sendBranches_.begin(), sendBranches_.end(),
                                      [](const auto& b) { return b->kind == MediaKind::video; });
  if (sendsVideo) g_message("webrtc: the peer takes %s video: our sender follows", codec.c_str());
  return sendsVideo;
}

std::string GstPeerConnection::certificate() const {
  getTransceivers();
  for (auto& t : transceivers_) {
    auto transport = t->dtlsTransport();
    gchar* text = nullptr;
    if (transport) g_object_get(transport.get(), "certificate", &text, nullptr);
    if (std::string pem = takeString(text); !pem.empty()) return pem;
  }
  return {};
}

void GstPeerConnection::useCertificate(const std::string& pem) {
  if (pem.empty()) return;
  getTransceivers();
  for (auto& t : transceivers_)
    if (auto transport = t->dtlsTransport()) g_object_set(transport.get(), "certificate", pem.c_str(), nullptr);
}

// ---- receivers ----

void GstPeerConnection::ensureReceivers(const nlohmann::json& constraints) {
  const auto& mandatory = constraints.contains("mandatory") ? constraints["mandatory"] : nlohmann::json::object();
  auto wants = [&](MediaKind kind) {
    auto it = mandatory.find(kind == MediaKind::audio ? "OfferToReceiveAudio" : "OfferToReceiveVideo");
    return it != mandatory.end() && it->is_boolean() && it->get<bool>();
  };
  getTransceivers();
  for (MediaKind kind : {MediaKind::audio, MediaKind::video}) {
    if (!wants(kind)) continue;
    const bool have = std::any_of(transceivers_.begin(), transceivers_.end(), [&](auto& t) { return t->kind == kind; });
    if (!have) addReceiver(kind, offerCaps(kind).get());
  }
}

std::shared_ptr<Transceiver> GstPeerConnection::addReceiver(MediaKind kind, GstCaps* caps) {
  GstWebRTCRTPTransceiver* added = nullptr;
  g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &added);
  GObjectPtr<GstWebRTCRTPTransceiver> trans(added);
  if (!trans) return nullptr;
  g_object_set(trans.get(), "do-nack", TRUE, nullptr);
  auto t = wrap(trans.get());
  t->kind = kind;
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
    const auto kind = parseKind(gst_sdp_media_get_media(media));
    if (!kind) continue;
    const OfferedCodecs codecs = offeredCodecs(media, *kind, videoCodec_);
    if (gst_caps_is_empty(codecs.caps.get())) continue;
    if (auto match = transceiverFor(static_cast<int>(i), *kind, used)) {
      g_object_set(match->gst.get(), "codec-preferences", codecs.caps.get(), nullptr);
      if (match->branch && codecs.ourPt >= 0)
        g_object_set(match->branch->payloader.get(), "pt", guint(codecs.ourPt), nullptr);
      used.push_back(match);
    } else if (auto t = addReceiver(*kind, codecs.caps.get())) {
      used.push_back(t);
    }
  }
}

// The transceiver already on that m-line, else an unused one of that kind not yet on any.
std::shared_ptr<Transceiver> GstPeerConnection::transceiverFor(
    int mline, MediaKind kind, const std::vector<std::shared_ptr<Transceiver>>& used) const {
  std::shared_ptr<Transceiver> match;
  for (auto& t : transceivers_)
    if (t->mline() == mline) match = t;
  if (match) return match;
  for (auto& t : transceivers_)
    if (t->kind == kind && t->mline() < 0 && std::find(used.begin(), used.end(), t) == used.end()) return t;
  return nullptr;
}

// ---- candidates ----

void GstPeerConnection::addCandidate(const api::IceCandidate& candidate, api::DoneCallback done) {
  if (closed_) {
    later(done, api::Error(kClosed));
    return;
  }
  if (!remoteSet_) {
    // webrtcbin needs the remote description to place a candidate: keep it until then.
    const bool kept = earlyCandidates_.add(candidate);
    if (!kept) g_message("webrtc: too many candidates before the remote description, one dropped");
    later(done, kept ? api::Error() : api::Error("OperationError: too many candidates before the remote description"));
    return;
  }
  const int mline = mlineOf(candidate, webrtc_);
  if (mline < 0 || candidate.candidate.empty()) {
    // An empty candidate ends the peer's gathering; webrtcbin needs nothing for it.
    later(done,
          candidate.candidate.empty() ? api::Error() : api::Error("OperationError: the candidate names no media line"));
    return;
  }
  // Browsers hide host addresses behind mDNS names; libnice wants an address.
  if (const auto host = mdnsHost(candidate.candidate); !host.empty()) {
    resolveAndAdd(candidate.candidate, host, static_cast<guint>(mline));
  } else {
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(mline), candidate.candidate.c_str());
  }
  later(done);
}

// A peer may name many hosts: only a few look-ups run at once, the others wait their turn.
void GstPeerConnection::resolveAndAdd(const std::string& candidate, const std::string& host, guint mline) {
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  const bool queued = lookups_.submit([weak, candidate, host, mline](std::function<void()> done) {
    resolveHost(host, [weak, candidate, host, mline, done](std::optional<std::string> address) {
      auto self = weak.lock();
      if (address && self && !self->closed_) {
        const std::string line = withAddress(candidate, host, *address);
        g_signal_emit_by_name(self->webrtc_, "add-ice-candidate", mline, line.c_str());
      } else if (!address) {
        g_message("webrtc: cannot resolve the candidate host %s", host.c_str());
      }
      done();
    });
  });
  if (!queued) g_message("webrtc: too many candidate host look-ups waiting, one dropped");
}

void GstPeerConnection::addPendingCandidates() {
  for (auto& c : earlyCandidates_.take()) addCandidate(c, nullptr);
}

}  // namespace quilo_webrtc
