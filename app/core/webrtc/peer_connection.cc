/*
 * Runs one media link from capture to teardown. make() starts prepare(), which creates the engine
 * connection, captures camera and then microphone, creates an offer and negotiates. The peer's
 * messages enter through messageReceived(), engine events through the handlers, and both may lead
 * to a new negotiation. Member coroutines hold a shared pointer to the object across their waits,
 * while engine callbacks hold weak ones. stop() may run during such a wait, so stopped_ is checked
 * again afterwards in prepare() and capture(), and prepared_ keeps renegotiation out until the
 * first attempt is over.
 */
#include "core/webrtc/peer_connection.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/json_parse.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "model/mqtt/subtypes/rtc_data.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {
// A camera or microphone that could not be captured; unlike other engine errors it does not end
// preparation.
struct CaptureFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace

namespace wr = plugin_api::webrtc;

namespace {

constexpr const char* kNoEngine = "WebRTC engine is not available";
constexpr const char* kNoConnection = "No peer connection";

// Bundles both callback arguments, because a Completer carries a single value.
struct DescriptionOutcome {
  wr::Error error;
  wr::SessionDescription description;
};

struct StreamOutcome {
  wr::Error error;
  wr::StreamPtr stream;
};

// One engine call awaited: `method` of `target` with `args`, then the completion the engine
// calls. What the engine reports as failed is thrown.
template <typename Target, typename Method, typename... Args>
Task<void> engineCall(Target target, Method method, Args... args) {
  // Target and arguments are taken by value, so the coroutine frame owns them for the whole wait,
  // whatever the caller does with its own copies.
  Completer<wr::Error> done;
  ((*target).*method)(args..., [done](const wr::Error& error) { done.complete(error); });
  auto waiting = done.task();
  const wr::Error error = co_await waiting;
  // Only the message survives as an exception; callers tell failures apart by type, not by engine
  // error code.
  if (error) throw std::runtime_error(error.message());
}

// The same for a call that completes with a session description.
template <typename Target, typename Method, typename... Args>
Task<wr::SessionDescription> engineDescription(Target target, Method method, Args... args) {
  Completer<DescriptionOutcome> done;
  ((*target).*method)(args..., [done](const wr::Error& error, const wr::SessionDescription& description) {
    done.complete(DescriptionOutcome{error, description});
  });
  auto waiting = done.task();
  DescriptionOutcome outcome = co_await waiting;
  if (outcome.error) throw std::runtime_error(outcome.error.message());
  co_return std::move(outcome.description);
}

void logVerbose(const std::string& text) { Logger::verbose(LogType::webrtc, text); }

// The list itself is not used; the call only brings a failure to the log.
void listDevices(const std::shared_ptr<wr::WebRtcEngine>& engine) {
  engine->enumerateDevices([](const wr::Error& error, const std::vector<wr::MediaDeviceInfo>&) {
    if (error) Logger::error(LogType::webrtc, "Could not list media devices: " + error.message());
  });
}

// A payload as JSON: null when absent, a text that is not JSON stays a text.
nlohmann::json payloadOf(const RtcMessage& message) {
  // For example, the text {"a":1} becomes an object, while hello stays the string "hello". Null
  // matters to messageReceived(), which takes it as a request to negotiate.
  auto decode = [](const std::string& text) -> nlohmann::json {
    if (text.empty()) return nullptr;
    auto json = tryParseJson(text);
    return json ? std::move(*json) : nlohmann::json(text);
  };
  // The payload text wins over the data field. Data that is itself a string is decoded the same
  // way, other data passes unchanged.
  if (message.payloadText()) return decode(*message.payloadText());
  const auto& data = message.data();
  return data.is_string() ? decode(data.get<std::string>()) : data;
}

std::string describe(const std::optional<wr::SessionDescription>& description) {
  if (!description) return "null";
  return nlohmann::json{{"type", description->type}, {"sdp", description->sdp}}.dump();
}

// Either state is enough, so a connection counts as closed as soon as one of the two reports it.
bool isClosed(const wr::PeerConnection& connection) {
  return connection.signalingState() == wr::SignalingState::closed ||
         connection.connectionState() == wr::PeerConnectionState::closed;
}

}  // namespace

// Shared by offers and answers. It asks to receive both kinds, whatever could be captured locally.
nlohmann::json PeerConnection::offerAnswerConstraints() {
  return {{"mandatory", {{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}}},
          {"optional", nlohmann::json::array()}};
}

// Audio is off because the microphone is captured by a separate call, so that one device can fail
// without the other. The minimum values are strings, not numbers.
nlohmann::json PeerConnection::cameraConstraints() {
  return {{"audio", false},
          {"video",
           {{"mandatory", {{"minWidth", "640"}, {"minHeight", "360"}, {"minFrameRate", "30"}}},
            {"facingMode", "user"},
            {"optional", nlohmann::json::array()}}}};
}

nlohmann::json PeerConnection::microphoneConstraints() { return {{"audio", true}, {"video", false}}; }

std::shared_ptr<PeerConnection> PeerConnection::make(std::shared_ptr<Messenger> messenger,
                                                     std::vector<IceServer> iceServers, std::string ownId,
                                                     std::string peerId, wr::RendererPtr localRenderer,
                                                     wr::RendererPtr remoteRenderer) {
  // The constructor is private, which rules out make_shared. A shared_ptr must own the object
  // before prepare() calls shared_from_this().
  std::shared_ptr<PeerConnection> connection(new PeerConnection());
  connection->engine_ = webRtcEngine();
  connection->messenger_ = std::move(messenger);
  connection->iceServers_ = std::move(iceServers);
  connection->ownId_ = std::move(ownId);
  connection->peerId_ = std::move(peerId);
  connection->localRenderer_ = std::move(localRenderer);
  connection->remoteRenderer_ = std::move(remoteRenderer);
  connection->initialise();
  spawn(connection->prepare());
  connection->reconnecter_ = std::make_unique<PeerConnectionReconnecter>();
  // The connection owns the reconnecter, so a shared pointer inside its action would form a cycle
  // and neither would be freed.
  std::weak_ptr<PeerConnection> weak = connection;
  connection->reconnecter_->configure(*connection, [weak] {
    if (auto self = weak.lock()) self->renegotiate();
  });
  return connection;
}

void PeerConnection::initialise() {
  logVerbose("Init State");
  if (!engine_) {
    Logger::error(LogType::webrtc, kNoEngine);
    return;
  }
  listDevices(engine_);
  // The handler is handed to the engine itself; a shared pointer in it would let the engine keep
  // itself alive.
  std::weak_ptr<wr::WebRtcEngine> weakEngine = engine_;
  engine_->setOnDeviceChange([weakEngine] {
    logVerbose("++++++ ondevicechange ++++++");
    if (auto engine = weakEngine.lock()) listDevices(engine);
  });
}

// Both captures come before the offer, so that the tracks they add are part of it. A CaptureFailed
// is logged and passed over; any other exception skips the remaining steps and is logged at the
// end.
Task<void> PeerConnection::prepare() {
  auto self = shared_from_this();
  try {
    logVerbose("Init Renderers");
    if (localRenderer_) localRenderer_->initialize();
    if (remoteRenderer_) remoteRenderer_->initialize();
    if (!engineConnection_) createEngineConnection();

    // A failed capture does not end preparation: a camera-less impolite side must still offer.
    auto camera = capture(cameraConstraints(), "video");
    try {
      co_await camera;
    } catch (const CaptureFailed& e) {
      Logger::error(LogType::webrtc, e.what());
    }
    // stop() may have run during the wait and released everything; going on would capture the
    // microphone for a dead link.
    if (stopped_) co_return;
    auto microphone = capture(microphoneConstraints(), "audio");
    try {
      co_await microphone;
    } catch (const CaptureFailed& e) {
      Logger::error(LogType::webrtc, e.what());
    }
    if (stopped_) co_return;

    speakerOn_ = !speakerOn_;

    if (!engine_) throw std::runtime_error(kNoEngine);
    logVerbose("sender audio capabilities: " + engine_->getRtpSenderCapabilities("audio").dump());
    logVerbose("sender video capabilities: " + engine_->getRtpSenderCapabilities("video").dump());

    // The local copy keeps the engine connection alive during the wait, even if cleanUp() empties
    // the member meanwhile.
    auto connection = engineConnection_;
    if (!connection) throw std::runtime_error(kNoConnection);
    auto offering = engineDescription(connection, &wr::PeerConnection::createOffer, offerAnswerConstraints());
    // Kept in the member because negotiate() takes its offer from there and sends nothing while it
    // is empty.
    offer_ = co_await offering;
    if (stopped_) co_return;

    auto negotiating = negotiate();
    co_await negotiating;
  } catch (const std::exception& e) {
    Logger::error(LogType::webrtc, e.what());
  }
  // Also reached after a logged failure, so that later requests to negotiate are no longer turned
  // away. After a stop it must stay false.
  if (!stopped_) prepared_ = true;
}

// On failure engineConnection_ stays empty and the error is only logged; addTrack() then throws
// when it finds no connection.
void PeerConnection::createEngineConnection() {
  if (!engine_) {
    Logger::error(LogType::webrtc, kNoEngine);
    return;
  }
  wr::Configuration configuration;
  // Servers beyond the limit are dropped from the end: of eight the first six are used, of two
  // both.
  const auto count = std::min(iceServers_.size(), kMaxIceServers);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& server = iceServers_[i];
    configuration.iceServers.push_back(wr::IceServer{server.urls, server.username, server.credential.value_or("")});
  }
  configuration.sdpSemantics = "unified-plan";

  wr::Error error;
  auto connection = engine_->createPeerConnection(configuration, &error);
  if (!connection) {
    Logger::error(LogType::webrtc, error ? error.message() : std::string("Could not create the peer connection"));
    return;
  }

  // Set before the connection is stored and given tracks, so that no event those steps cause goes
  // unhandled.
  connection->setHandlers(engineHandlers());
  engineConnection_ = std::move(connection);
}

// The object owns the engine connection, which receives these handlers; weak pointers avoid a
// cycle and make a late event harmless to a destroyed object.
wr::PeerConnection::Handlers PeerConnection::engineHandlers() {
  std::weak_ptr<PeerConnection> weak = weak_from_this();
  wr::PeerConnection::Handlers handlers;
  handlers.onSignalingState = [](wr::SignalingState state) {
    logVerbose(std::string("pc: onSignalingState(") + wr::name(state) + ")");
  };
  handlers.onIceGatheringState = [](wr::IceGatheringState state) {
    logVerbose(std::string("pc: onIceGatheringState(") + wr::name(state) + ")");
  };
  // The reconnecter listens to this observable, so setting it is what starts or stops the retry
  // timer.
  handlers.onIceConnectionState = [weak](wr::IceConnectionState state) {
    if (auto self = weak.lock()) self->iceConnectionState_.set(state);
    logVerbose(std::string("pc: onIceConnectionState(") + wr::name(state) + ")");
  };
  handlers.onConnectionState = [weak](wr::PeerConnectionState state) {
    if (auto self = weak.lock()) self->connectionState_.set(state);
    logVerbose(std::string("pc: onConnectionState(") + wr::name(state) + ")");
  };
  handlers.onTrack = [weak](const wr::TrackEvent& event) {
    if (!event.track) return;
    logVerbose("pc: onTrack(" + event.track->kind() + ":" + event.track->id() + ")");
    auto self = weak.lock();
    // Only video goes to the remote renderer, and a track whose id contains "playback" is left
    // out: "playback0" would not replace the live picture.
    if (!self || event.track->kind() != "video" || event.track->id().find("playback") != std::string::npos) return;
    if (!event.streams.empty() && self->remoteRenderer_) self->remoteRenderer_->setSrcObject(event.streams.front());
  };
  handlers.onIceCandidate = [weak](const wr::IceCandidate& candidate) {
    if (auto self = weak.lock()) self->sendLocalCandidate(candidate);
  };
  handlers.onRenegotiationNeeded = [weak] {
    if (auto self = weak.lock()) self->renegotiate();
  };
  return handlers;
}

// The first stream captured becomes localStream_ and a later one only gives it its tracks, so one
// stream carries both kinds. If the camera fails, the microphone's stream takes that place.
// CaptureFailed covers the capture alone: a missing engine or a track that cannot be added throws
// another type and ends preparation.
Task<void> PeerConnection::capture(nlohmann::json constraints, std::string kind) {
  auto self = shared_from_this();
  if (!engine_) throw std::runtime_error(kNoEngine);
  Completer<StreamOutcome> captured;
  engine_->getUserMedia(constraints, [captured](const wr::Error& error, wr::StreamPtr stream) {
    captured.complete(StreamOutcome{error, std::move(stream)});
  });
  auto capturing = captured.task();
  StreamOutcome outcome = co_await capturing;
  if (outcome.error) throw CaptureFailed(outcome.error.message());
  if (!outcome.stream) throw CaptureFailed("No " + kind + " stream captured");
  // cleanUp() has already run and knows nothing of this stream, so it must be released here or the
  // device would stay in use.
  if (stopped_) {
    outcome.stream->dispose();
    co_return;
  }

  const bool video = kind == "video";
  if (!localStream_) {
    localStream_ = outcome.stream;
  } else {
    for (const auto& track : video ? outcome.stream->getVideoTracks() : outcome.stream->getAudioTracks()) {
      localStream_->addTrack(track);
    }
  }
  // A copy, because stop() can empty localStream_ while a track is being added.
  const auto stream = localStream_;
  for (const auto& track : video ? stream->getVideoTracks() : stream->getAudioTracks()) {
    auto adding = addTrack(track, stream);
    co_await adding;
  }
  if (video && localRenderer_) localRenderer_->setSrcObject(stream);
}

// The first track of a kind creates its sender. For a further track of that kind the sender is
// kept and its track replaced.
Task<void> PeerConnection::addTrack(wr::TrackPtr track, wr::StreamPtr stream) {
  auto self = shared_from_this();
  auto connection = engineConnection_;
  if (!connection) throw std::runtime_error(kNoConnection);
  const std::string kind = track->kind();
  // A reference to the member, so the assignment below fills the slot for this kind. It stays
  // valid because self holds the object.
  wr::SenderPtr& sender = kind == "video" ? videoSender_ : audioSender_;
  if (!sender) {
    sender = connection->addTrack(track, stream);
    if (!sender) throw std::runtime_error("Could not add the " + kind + " track");
    // Local media start muted; talking back enables them.
    track->setEnabled(false);
    // The sender's track is muted too; setSendingEnabled() later switches the same two places.
    if (auto sent = sender->track()) sent->setEnabled(false);
    co_return;
  }

  logVerbose("Have a Sender of kind:" + kind);
  const std::string senderId = sender->senderId();
  // The stored sender is matched by id to find its transceiver. If none matches, nothing is
  // replaced and no error is raised.
  for (const auto& transceiver : connection->getTransceivers()) {
    auto transceiverSender = transceiver->sender();
    if (!transceiverSender || transceiverSender->senderId() != senderId) continue;
    logVerbose("Setting direction and replacing track with new track");
    auto directing = engineCall(transceiver, &wr::RtpTransceiver::setDirection, wr::TransceiverDirection::recvOnly);
    co_await directing;
    auto replacing = engineCall(transceiverSender, &wr::RtpSender::replaceTrack, track);
    co_await replacing;
    break;
  }
}

// Only the impolite side sends an offer. With ids "a" and "b", "a" sorts first and is polite: it
// sends an empty SDP, which makes "b" run its own negotiate(). This way the two do not send offers
// that collide.
Task<void> PeerConnection::negotiate() {
  auto self = shared_from_this();
  if (isPolite()) {
    Logger::debug(LogType::webrtc, "Sending empty SDP to signalise polite peer");
    send(RtcMessageSubtype::sdp, std::nullopt);
    co_return;
  }
  auto connection = engineConnection_;
  // Without a connection or an offer there is nothing to send; the call ends quietly.
  if (!connection || !offer_) co_return;
  const wr::SessionDescription offer = *offer_;
  Logger::debug(LogType::webrtc, "Set local description");
  // Applied locally before it is sent: if the engine refuses the offer, the exception leaves here
  // and the peer never sees it.
  auto applying = engineCall(connection, &wr::PeerConnection::setLocalDescription, offer);
  co_await applying;
  offerSent_ = true;
  sendSessionDescription(offer);
}

void PeerConnection::negotiateInBackground() {
  auto self = shared_from_this();
  // The connection is a parameter, not a capture: parameters live in the coroutine frame, while
  // captures would vanish with the lambda when this function returns. Errors are caught inside
  // because nobody awaits the spawned task.
  auto run = [](std::shared_ptr<PeerConnection> connection) -> Task<void> {
    try {
      auto negotiating = connection->negotiate();
      co_await negotiating;
    } catch (const std::exception& e) {
      Logger::error(LogType::webrtc, e.what());
    }
  };
  spawn(run(std::move(self)));
}

// Called by the engine, by the reconnecter and after a remote description has been handled.
void PeerConnection::renegotiate() {
  // Requests during preparation are dropped, not queued, since prepare() ends with a negotiation
  // of its own.
  if (!prepared_) return;
  // Not before our answer has left: a request to negotiate that reached the peer first would make
  // it send the offer being answered once more, and our second answer would find it stable.
  if (remoteDescriptionBusy_) {
    renegotiateAfterRemote_ = true;
    return;
  }
  const std::string state = engineConnection_ ? wr::name(engineConnection_->connectionState()) : "null";
  Logger::debug(LogType::webrtc, "Renegotiation Needed Connection State " + state);
  // A link that is already connected is left alone, so an engine request in that state only leaves
  // a log line.
  if (connectionState_.value() != wr::PeerConnectionState::connected) negotiateInBackground();
}

void PeerConnection::messageReceived(const RtcMessage& message) {
  // The owner passes on messages from all senders; those of other units must not touch this link.
  if (message.sender() != peerId_) return;
  const nlohmann::json payload = payloadOf(message);
  switch (message.subtype()) {
    case RtcMessageSubtype::sdp:
      // An object is a description and is handled even during preparation. Null is the polite
      // peer's request for an offer and counts only once prepared. Other payloads are ignored.
      if (payload.is_object()) {
        spawn(setRemoteDescription(payload));
      } else if (payload.is_null() && prepared_) {
        Logger::debug(LogType::webrtc, "Received empty SDP, negotiate");
        negotiateInBackground();
      }
      break;
    case RtcMessageSubtype::addIce: addRemoteCandidates(payload); break;
    case RtcMessageSubtype::removeIce: break;
    case RtcMessageSubtype::bye: stop(); break;
  }
}

// Applies one description at a time and answers it if it is an offer. A second one arriving
// meanwhile is dropped, not queued.
Task<void> PeerConnection::setRemoteDescription(nlohmann::json payload) {
  auto self = shared_from_this();
  if (remoteDescriptionBusy_) co_return;
  remoteDescriptionBusy_ = true;
  // A destructor clears the flag on every way out, early co_return included. The flag must fall
  // before renegotiate() is called, which would otherwise only postpone itself again. The raw
  // pointer is valid because self is declared earlier and so destroyed later.
  struct ClearBusy {
    PeerConnection* connection;
    ~ClearBusy() {
      connection->remoteDescriptionBusy_ = false;
      if (std::exchange(connection->renegotiateAfterRemote_, false)) connection->renegotiate();
    }
  } clearBusy{this};

  auto connection = engineConnection_;
  std::string failure;
  try {
    const auto received = SessionDescriptionMessage::fromMap(payload);
    const wr::SessionDescription description{received.type, received.description.value_or("")};
    if (description.type == "answer" || description.type == "pranswer") {
      // An answer fits only while a local offer is pending, so a late or repeated one is ignored.
      // Without a connection the state reads as stable: an answer is ignored too, while an offer
      // goes on to the exception below.
      const auto state = connection ? connection->signalingState() : wr::SignalingState::stable;
      if (state != wr::SignalingState::haveLocalOffer && state != wr::SignalingState::haveLocalPrAnswer) {
        Logger::debug(LogType::webrtc, "Ignoring " + received.type + " - collision");
        co_return;
      }
    }
    if (!connection) throw std::runtime_error(kNoConnection);

    Logger::debug(LogType::webrtc, "Setting remote description " + received.type);
    auto applying = engineCall(connection, &wr::PeerConnection::setRemoteDescription, description);
    co_await applying;
    offerSent_ = false;

    // The order is fixed: the remote offer must be applied before an answer can be created, and
    // the answer is applied locally before it is sent.
    if (description.type == "offer") {
      auto answering = engineDescription(connection, &wr::PeerConnection::createAnswer, offerAnswerConstraints());
      const wr::SessionDescription answer = co_await answering;
      Logger::debug(LogType::webrtc, "Creating sdp anser " + received.type);
      // An empty answer is neither applied nor sent; the peer then gets no reply to its offer.
      if (!answer.sdp.empty()) {
        auto applyingLocal = engineCall(connection, &wr::PeerConnection::setLocalDescription, answer);
        co_await applyingLocal;
        sendSessionDescription(answer);
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    const auto local = connection ? connection->localDescription() : std::nullopt;
    Logger::error(LogType::error, "Could not set remote description " + failure + " " + describe(local));
  }
}

// The shape is checked for the whole list first: [{...}, 3] is dropped entirely. After that each
// object stands alone, and one that cannot be read or added does not stop the others.
void PeerConnection::addRemoteCandidates(const nlohmann::json& list) {
  if (!list.is_array() || !std::all_of(list.begin(), list.end(), [](const auto& item) { return item.is_object(); })) {
    return;
  }
  auto connection = engineConnection_;
  if (connection && isClosed(*connection)) return;
  for (const auto& item : list) {
    try {
      const auto candidate = IceCandidate::fromMap(item);
      Logger::debug(LogType::webrtc, "Adding candidate " + candidate.sdp);
      if (!connection) continue;  // nothing to add it to yet: dropped
      wr::IceCandidate engineCandidate;
      engineCandidate.candidate = candidate.sdp;
      engineCandidate.sdpMid = candidate.sdpMid;
      // A negative index means none: -1 leaves the engine's field unset, 0 is passed on.
      if (candidate.sdpMLineIndex >= 0) engineCandidate.sdpMLineIndex = static_cast<int>(candidate.sdpMLineIndex);
      // The text is copied into the callback, which may run after this loop has moved on.
      connection->addCandidate(engineCandidate, [line = candidate.sdp](const wr::Error& error) {
        if (error) Logger::error(LogType::webrtc, "Could not add candidate " + line + ": " + error.message());
      });
    } catch (const std::exception& e) {
      Logger::error(LogType::webrtc, e.what());
    }
  }
}

// Each candidate is sent at once, as an array of one, because the receiving side accepts only
// arrays. An absent line index stays absent in the record.
void PeerConnection::sendLocalCandidate(const wr::IceCandidate& candidate) {
  logVerbose("onLocalCandidate: " + candidate.candidate);
  std::optional<std::int64_t> index;
  if (candidate.sdpMLineIndex) index = *candidate.sdpMLineIndex;
  const auto record = IceCandidate::fromEngine(candidate.candidate, index, candidate.sdpMid);
  auto list = nlohmann::ordered_json::array();
  list.push_back(record.serializeToMap());
  if (!send(RtcMessageSubtype::addIce, list.dump())) {
    logVerbose("Unable to add candidate " + candidate.candidate + " to remote connection");
  }
}

void PeerConnection::sendSessionDescription(const wr::SessionDescription& description) {
  SessionDescriptionMessage message;
  message.type = description.type;
  message.description = description.sdp;
  send(RtcMessageSubtype::sdp, message.toJson());
}

// Returns false without a messenger, when publishing reports false and when it throws. Nothing
// derived from std::exception escapes, which matters to callers running inside engine callbacks.
// No payload at all is the polite side's request for an offer.
bool PeerConnection::send(RtcMessageSubtype subtype, std::optional<std::string> payload) {
  if (!messenger_) return false;
  try {
    return messenger_->publishPeerMessage(RtcMessage::outgoing(subtype, ownId_, std::move(payload)), peerId_);
  } catch (const std::exception& e) {
    Logger::error(LogType::webrtc, e.what());
    return false;
  }
}

void PeerConnection::setSendingAudioEnabled(bool enabled) { setSendingEnabled("audio", enabled); }

void PeerConnection::setSendingVideoEnabled(bool enabled) { setSendingEnabled("video", enabled); }

// Acts only on what exists now and remembers nothing: a call made before the sender is created is
// undone when addTrack() mutes the new track.
void PeerConnection::setSendingEnabled(const std::string& kind, bool enabled) {
  const bool audio = kind == "audio";
  if (localStream_) {
    for (const auto& track : audio ? localStream_->getAudioTracks() : localStream_->getVideoTracks()) {
      track->setEnabled(enabled);
    }
  }
  const auto& sender = audio ? audioSender_ : videoSender_;
  if (sender) {
    if (auto track = sender->track()) track->setEnabled(enabled);
  }
}

// The member is kept and the retry timer goes on; stop() is the full teardown.
void PeerConnection::close() {
  try {
    if (engineConnection_) engineConnection_->close();
  } catch (...) {
  }
}

void PeerConnection::stop() {
  // Set first, so that a coroutine resuming after this point ends and does not use what cleanUp()
  // releases.
  stopped_ = true;
  if (engine_) engine_->setOnDeviceChange(nullptr);
  // A stopped connection is never negotiated again: no need to keep waking up for it.
  if (reconnecter_) reconnecter_->invalidateTimer();
  cleanUp();
}

void PeerConnection::cleanUp() {
  try {
    // The member is emptied before the release, so a call coming back in, or a second stop(),
    // finds null and does not dispose twice. The same holds for the engine connection.
    if (auto stream = std::exchange(localStream_, nullptr)) stream->dispose();
    if (auto connection = std::exchange(engineConnection_, nullptr)) {
      connection->close();
      connection->dispose();
    }
    videoSender_.reset();
    audioSender_.reset();
    if (localRenderer_) localRenderer_->setSrcObject(nullptr);
    if (remoteRenderer_) remoteRenderer_->setSrcObject(nullptr);
    connectionState_.close();
    iceConnectionState_.close();
  } catch (const std::exception& e) {
    Logger::error(LogType::webrtc, e.what());
  }
  // Outside the try block, so it also takes effect after a logged error; from here on
  // renegotiate() does nothing.
  prepared_ = false;
}

}  // namespace quilo
