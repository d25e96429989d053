// A WebRTC engine fake for unit tests: records what the code asks of it and completes every
// callback later from the main loop, as the real engine does. Tests drive the remote side by
// firing state changes, candidates and tracks on a FakePeerConnection.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin_api/webrtc_engine.h"

namespace quilo::test {

namespace fake_webrtc {

namespace wr = plugin_api::webrtc;

// Callbacks scheduled and not yet run; a test drains them before it ends.
inline int& pendingCallbacks() {
  // A static inside an inline function is one object for the whole program, so each source file
  // that includes this header shares the same count. It is returned by reference because later()
  // changes it.
  static int pending = 0;
  return pending;
}

// Queues fn on the default main context, so it cannot run inside the call that scheduled it. Code
// under test therefore sees its own call return before the completion arrives. Calls share one
// priority, which makes completions run in the order they were requested.
inline void later(std::function<void()> fn) {
  ++pendingCallbacks();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        // Takes over the heap copy made when the call was scheduled, so it is freed once the
        // function has run.
        std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()>*>(p));
        // Lowered before the call, so the count covers what is still queued. If the function
        // schedules another step, the count goes from 1 to 0 and back to 1, and a test draining
        // until 0 keeps going through the whole chain.
        --pendingCallbacks();
        (*call)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), nullptr);
}

class FakeTrack : public wr::MediaStreamTrack {
 public:
  FakeTrack(std::string id, std::string kind) : id_(std::move(id)), kind_(std::move(kind)) {}
  std::string id() const override { return id_; }
  std::string kind() const override { return kind_; }
  std::string label() const override { return id_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void stop() override { stopped = true; }
  // Set by stop() and not cleared again in this class; it is separate from enabled_, so a stopped
  // track can still report itself enabled.
  bool stopped = false;

 private:
  std::string id_;
  std::string kind_;
  bool enabled_ = true;
};

class FakeStream : public wr::MediaStream {
 public:
  explicit FakeStream(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  std::vector<wr::TrackPtr> getTracks() const override { return tracks_; }
  std::vector<wr::TrackPtr> getAudioTracks() const override { return ofKind("audio"); }
  std::vector<wr::TrackPtr> getVideoTracks() const override { return ofKind("video"); }
  void addTrack(wr::TrackPtr track) override { tracks_.push_back(std::move(track)); }
  // Stops the tracks but keeps them in the list, so they can still be inspected afterwards. The
  // tracks are shared pointers, so a sender holding the same track sees it stopped as well.
  void dispose() override {
    disposed = true;
    for (auto& t : tracks_) t->stop();
  }
  bool disposed = false;

 private:
  // An exact match on the kind that keeps the order of adding. A track of some other kind shows up
  // only through getTracks().
  std::vector<wr::TrackPtr> ofKind(const std::string& kind) const {
    std::vector<wr::TrackPtr> out;
    for (const auto& t : tracks_) {
      if (t->kind() == kind) out.push_back(t);
    }
    return out;
  }
  std::string id_;
  std::vector<wr::TrackPtr> tracks_;
};

class FakeSender : public wr::RtpSender {
 public:
  FakeSender(std::string id, wr::TrackPtr track) : id_(std::move(id)), track_(std::move(track)) {}
  std::string senderId() const override { return id_; }
  wr::TrackPtr track() const override { return track_; }
  // The new track is in place as soon as this returns; just the completion waits for the main
  // loop. The callback captures done and not the sender, so the sender may be gone by the time it
  // runs.
  void replaceTrack(wr::TrackPtr track, wr::DoneCallback done) override {
    track_ = std::move(track);
    later([done] { done({}); });
  }

 private:
  std::string id_;
  wr::TrackPtr track_;
};

class FakeTransceiver : public wr::RtpTransceiver {
 public:
  explicit FakeTransceiver(wr::SenderPtr sender) : sender_(std::move(sender)) {}
  // No mid is assigned, not even after an offer and answer have been applied, so code under test
  // has to identify a transceiver by its sender or track.
  std::optional<std::string> mid() const override { return std::nullopt; }
  wr::SenderPtr sender() const override { return sender_; }
  wr::TransceiverDirection direction() const override { return direction_; }
  void setDirection(wr::TransceiverDirection direction, wr::DoneCallback done) override {
    direction_ = direction;
    later([done] { done({}); });
  }

 private:
  wr::SenderPtr sender_;
  wr::TransceiverDirection direction_ = wr::TransceiverDirection::sendRecv;
};

// Signalling follows the W3C rules for offers and answers; everything else is what a test sets.
class FakePeerConnection : public wr::PeerConnection, public std::enable_shared_from_this<FakePeerConnection> {
 public:
  // The object must be owned by a shared_ptr, since the description setters and close() call
  // shared_from_this(). In the initializer, configuration inside std::move is the parameter, which
  // hides the member of the same name.
  explicit FakePeerConnection(wr::Configuration configuration) : configuration(std::move(configuration)) {}

  void setHandlers(Handlers h) override { handlers = std::move(h); }

  void createOffer(const nlohmann::json& constraints,
                   std::function<void(const wr::Error&, const wr::SessionDescription&)> done) override {
    // Constraints are recorded at the call, so a test can check them without running the main
    // loop.
    offerConstraints.push_back(constraints);
    // Copied when the offer is requested, so changing offerError afterwards does not affect an
    // offer already under way. It is not cleared, and later offers fail too until the test resets
    // it.
    auto error = offerError;
    later([done, error] { done(error, {"offer", error ? "" : "v=0 fake-offer"}); });
  }
  void createAnswer(const nlohmann::json& constraints,
                    std::function<void(const wr::Error&, const wr::SessionDescription&)> done) override {
    answerConstraints.push_back(constraints);
    later([done] { done({}, {"answer", "v=0 fake-answer"}); });
  }
  void setLocalDescription(const wr::SessionDescription& description, wr::DoneCallback done) override {
    // The extra reference keeps the connection alive until the queued step has run, even if the
    // code under test has let go of it.
    auto self = shared_from_this();
    later([self, description, done] {
      // Checked when the step runs, not when it was requested. A close() in between makes the
      // request fail, and neither the description nor the signalling state changes.
      if (self->closed) return done(wr::Error("closed"));
      self->localSet.push_back(description);
      // The description is stored first, then the state changes and its handler runs, and done
      // comes last. Inside the handler localDescription() therefore already returns the new value.
      // Any type other than "offer" leads to stable.
      self->setSignaling(description.type == "offer" ? wr::SignalingState::haveLocalOffer : wr::SignalingState::stable);
      done({});
    });
  }
  void setRemoteDescription(const wr::SessionDescription& description, wr::DoneCallback done) override {
    auto self = shared_from_this();
    // Recorded before the outcome is known. Comparing this list with remoteSet shows which
    // requests failed or are still waiting.
    remoteRequested.push_back(description);
    later([self, description, done] {
      if (self->closed) return done(wr::Error("closed"));
      // The exchange hands out the error and clears it, so exactly one attempt fails and a retry
      // succeeds. The signalling state is left as it was. On a closed connection the check above
      // comes first and the error stays set.
      if (self->remoteError) return done(std::exchange(self->remoteError, wr::Error()));
      self->remoteSet.push_back(description);
      // On the offering side, the local offer gives haveLocalOffer and the remote answer returns
      // to stable. On the answering side, the remote offer gives haveRemoteOffer and the local
      // answer returns to stable.
      self->setSignaling(description.type == "offer" ? wr::SignalingState::haveRemoteOffer
                                                     : wr::SignalingState::stable);
      done({});
    });
  }
  // Returns the description applied last; one still waiting in the main loop does not count yet.
  std::optional<wr::SessionDescription> localDescription() const override {
    return localSet.empty() ? std::nullopt : std::optional(localSet.back());
  }
  std::optional<wr::SessionDescription> remoteDescription() const override {
    return remoteSet.empty() ? std::nullopt : std::optional(remoteSet.back());
  }
  void addCandidate(const wr::IceCandidate& candidate, wr::DoneCallback done) override {
    // Accepted whatever the signalling state. A test that cares whether candidates wait for the
    // remote description has to look at when they arrive in this list.
    candidates.push_back(candidate);
    later([done] { done({}); });
  }

  wr::SenderPtr addTrack(wr::TrackPtr track, wr::StreamPtr) override {
    // The number is the count of transceivers so far, giving "sender-0", then "sender-1". Adding a
    // track does not ask for renegotiation by itself; a test does that with
    // fireRenegotiationNeeded().
    auto sender = std::make_shared<FakeSender>("sender-" + std::to_string(transceivers.size()), track);
    transceivers.push_back(std::make_shared<FakeTransceiver>(sender));
    addedTracks.push_back(std::move(track));
    return sender;
  }
  std::vector<wr::TransceiverPtr> getTransceivers() const override {
    // Converts the fake pointers to interface pointers to the same objects, so a direction set
    // through the result is visible in transceivers.
    return {transceivers.begin(), transceivers.end()};
  }

  wr::SignalingState signalingState() const override { return signaling; }
  wr::IceGatheringState iceGatheringState() const override { return wr::IceGatheringState::newState; }
  wr::IceConnectionState iceConnectionState() const override { return ice; }
  wr::PeerConnectionState connectionState() const override { return connection; }
  wr::ReceiveStats receiveStats() const override { return {}; }
  std::optional<wr::CandidatePair> selectedCandidatePair() const override { return std::nullopt; }

  void close() override {
    // A second close() does nothing, so the closed event is queued once.
    if (closed) return;
    closed = true;
    signaling = wr::SignalingState::closed;
    connection = wr::PeerConnectionState::closed;
    ice = wr::IceConnectionState::closed;
    auto self = shared_from_this();
    // The getters report closed at once, while the connection handler hears of it later. The
    // handler is looked up at that point, so one replaced or cleared in the meantime is respected.
    // The signalling and ICE handlers are not called for a close.
    later([self] {
      if (self->handlers.onConnectionState) self->handlers.onConnectionState(wr::PeerConnectionState::closed);
    });
  }
  void dispose() override {
    // Disposing of an open connection still queues the closed event; after an earlier close() it
    // adds nothing but the flag.
    close();
    disposed = true;
  }

  // The remote side and the network, driven by the test (handlers run at once).
  void fireConnectionState(wr::PeerConnectionState state) {
    // Stored before the handler runs, so a handler that asks connectionState() gets the new value.
    // The ICE state is separate and has to be fired on its own.
    connection = state;
    if (handlers.onConnectionState) handlers.onConnectionState(state);
  }
  void fireIceConnectionState(wr::IceConnectionState state) {
    ice = state;
    if (handlers.onIceConnectionState) handlers.onIceConnectionState(state);
  }
  void fireCandidate(const wr::IceCandidate& candidate) {
    // Plays a locally gathered candidate. It is not added to candidates, which holds those the
    // code passed to addCandidate().
    if (handlers.onIceCandidate) handlers.onIceCandidate(candidate);
  }
  void fireTrack(const wr::TrackEvent& event) {
    if (handlers.onTrack) handlers.onTrack(event);
  }
  void fireRenegotiationNeeded() {
    if (handlers.onRenegotiationNeeded) handlers.onRenegotiationNeeded();
  }

  wr::Configuration configuration;
  Handlers handlers;
  std::vector<nlohmann::json> offerConstraints;
  std::vector<nlohmann::json> answerConstraints;
  std::vector<wr::SessionDescription> localSet;
  std::vector<wr::SessionDescription> remoteRequested;  // every call, applied or not
  std::vector<wr::SessionDescription> remoteSet;        // the ones applied
  std::vector<wr::IceCandidate> candidates;
  std::vector<wr::TrackPtr> addedTracks;
  std::vector<std::shared_ptr<FakeTransceiver>> transceivers;
  wr::SignalingState signaling = wr::SignalingState::stable;
  wr::IceConnectionState ice = wr::IceConnectionState::newState;
  wr::PeerConnectionState connection = wr::PeerConnectionState::newState;
  wr::Error offerError;   // createOffer fails with this when set
  wr::Error remoteError;  // the next setRemoteDescription fails with this when set
  bool closed = false;
  bool disposed = false;

 private:
  // Used by the two description setters from the main loop. close() writes the field directly
  // instead, which is why no signalling event follows it.
  void setSignaling(wr::SignalingState state) {
    signaling = state;
    if (handlers.onSignalingState) handlers.onSignalingState(state);
  }
};

class FakeRenderer : public wr::VideoRenderer {
 public:
  // Counted, not just flagged, so a test can tell a repeated initialization from a single one.
  void initialize() override { ++initialized; }
  void setSrcObject(wr::StreamPtr stream) override { src = std::move(stream); }
  wr::StreamPtr srcObject() const override { return src; }
  GtkWidget* widget() override { return nullptr; }
  int videoWidth() const override { return 0; }
  int videoHeight() const override { return 0; }
  std::uint64_t framesReceived() const override { return 0; }
  // The handler is dropped, so code waiting for a first frame keeps waiting with this renderer.
  void setOnFirstFrame(std::function<void()>) override {}
  void dispose() override { disposed = true; }

  int initialized = 0;
  wr::StreamPtr src;
  bool disposed = false;
};

class FakeWebRtcEngine : public wr::WebRtcEngine {
 public:
  std::string engineVersion() const override { return "fake"; }
  void setOptions(const wr::EngineOptions& o) override { engineOptions = o; }
  wr::EngineOptions options() const override { return engineOptions; }

  wr::PeerConnectionPtr createPeerConnection(const wr::Configuration& configuration, wr::Error* error) override {
    // Recorded before the error check, so configurations also lists attempts that failed and can
    // be longer than connections. Unlike most results here, the failure is reported directly,
    // through the optional error pointer.
    configurations.push_back(configuration);
    if (createError) {
      if (error) *error = createError;
      return nullptr;
    }
    connections.push_back(std::make_shared<FakePeerConnection>(configuration));
    // The engine keeps its own reference, so a test can still examine a connection after the code
    // under test has dropped it.
    return connections.back();
  }

  // A "video" request gives one camera track, an "audio" request one microphone track.
  void getUserMedia(const nlohmann::json& constraints,
                    std::function<void(const wr::Error&, wr::StreamPtr)> done) override {
    mediaRequests.push_back(constraints);
    // A constraint object such as a size counts as a request for video, while an explicit false
    // counts as none. The key is looked up only once contains() has confirmed it, because indexing
    // a const JSON object requires the key to exist. When video and audio are both asked for,
    // video decides the track and the error used.
    const bool video = constraints.contains("video") && constraints["video"] != false;
    const wr::Error error = video ? cameraError : microphoneError;
    wr::StreamPtr stream;
    if (!error) {
      // Numbered by the streams made so far, starting at "stream-0"; a failed request uses up no
      // number and leaves the stream passed to the callback null.
      auto made = std::make_shared<FakeStream>("stream-" + std::to_string(streams.size()));
      made->addTrack(std::make_shared<FakeTrack>(video ? "camera" : "microphone", video ? "video" : "audio"));
      streams.push_back(made);
      stream = made;
    }
    later([done, error, stream] { done(error, stream); });
  }
  void enumerateDevices(std::function<void(const wr::Error&, const std::vector<wr::MediaDeviceInfo>&)> done) override {
    ++deviceListings;
    // Reports success with an empty list, so code under test sees a machine without devices.
    later([done] { done({}, {}); });
  }
  // Just stored: a test plays a device change by calling deviceChange itself.
  void setOnDeviceChange(std::function<void()> handler) override { deviceChange = std::move(handler); }
  nlohmann::json getRtpSenderCapabilities(const std::string& kind) const override {
    return {{"codecs", {kind == "audio" ? "opus" : "VP8"}}};
  }
  wr::RendererPtr createVideoRenderer() override { return std::make_shared<FakeRenderer>(); }

  // The connection created last, or null before the first successful creation. After a reconnect,
  // earlier ones remain reachable through connections.
  std::shared_ptr<FakePeerConnection> connection() const { return connections.empty() ? nullptr : connections.back(); }

  wr::EngineOptions engineOptions;
  std::vector<wr::Configuration> configurations;
  std::vector<std::shared_ptr<FakePeerConnection>> connections;
  std::vector<nlohmann::json> mediaRequests;
  std::vector<std::shared_ptr<FakeStream>> streams;
  std::function<void()> deviceChange;
  int deviceListings = 0;
  wr::Error createError;      // createPeerConnection fails with this when set
  wr::Error cameraError;      // camera capture fails with this when set
  wr::Error microphoneError;  // microphone capture fails with this when set
};

}  // namespace fake_webrtc

using fake_webrtc::FakePeerConnection;
using fake_webrtc::FakeRenderer;
using fake_webrtc::FakeStream;
using fake_webrtc::FakeTrack;
using fake_webrtc::FakeWebRtcEngine;

}  // namespace quilo::test
