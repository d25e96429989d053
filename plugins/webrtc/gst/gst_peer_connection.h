// A peer connection on webrtcbin. Each connection is one pipeline (webrtcbin.h): webrtcbin, a
// send branch per local track (send_branch.h) and a receive bin per remote track
// (receive_bin.h). This class ties them to the engine interface: negotiation, candidates
// (ice_candidates.h), states and their liveness (liveness.h).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/base/glib_source.h"
#include "app/base/signal_connection.h"
#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/gst_transceiver.h"
#include "plugins/webrtc/gst/liveness.h"
#include "plugins/webrtc/gst/peer_limits.h"
#include "plugins/webrtc/gst/receive_bin.h"
#include "plugins/webrtc/gst/send_branch.h"
#include "plugins/webrtc/gst/webrtcbin.h"

namespace quilo_webrtc {

// Runs a webrtcbin and turns its asynchronous promise replies and property changes into the
// engine's callbacks and states. A remote description is checked first, may cause a move to a new
// webrtcbin, and an offer also shapes the transceivers before it is applied. Success sets
// remoteSet_ and releases the candidates that came too early. Late callbacks compare a remembered
// generation with generation_, because the webrtcbin they were started for may have been replaced.
// State changes go into the real fields first and reach the handlers only when the reported value
// differs.
class GstPeerConnection : public api::PeerConnection, public std::enable_shared_from_this<GstPeerConnection> {
 public:
  static std::shared_ptr<GstPeerConnection> create(const api::Configuration& configuration,
                                                   const api::EngineOptions& options, api::Error* error);
  ~GstPeerConnection() override;

  // A handler may be left empty: the state code tests each one before it calls it.
  void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void createOffer(const nlohmann::json& constraints,
                   std::function<void(const api::Error&, const api::SessionDescription&)> done) override;
  void createAnswer(const nlohmann::json& constraints,
                    std::function<void(const api::Error&, const api::SessionDescription&)> done) override;
  void setLocalDescription(const api::SessionDescription& description, api::DoneCallback done) override;
  void setRemoteDescription(const api::SessionDescription& description, api::DoneCallback done) override;
  std::optional<api::SessionDescription> localDescription() const override;
  std::optional<api::SessionDescription> remoteDescription() const override;
  // Before a remote description is applied, success only means that the candidate was queued. The
  // queue is later replayed without a callback, so a failure at that point does not reach the
  // caller.
  void addCandidate(const api::IceCandidate& candidate, api::DoneCallback done) override;
  api::SenderPtr addTrack(api::TrackPtr track, api::StreamPtr stream) override;
  std::vector<api::TransceiverPtr> getTransceivers() const override;
  api::SignalingState signalingState() const override { return signaling_; }
  api::IceGatheringState iceGatheringState() const override { return gathering_; }
  api::IceConnectionState iceConnectionState() const override { return ice_; }
  api::PeerConnectionState connectionState() const override { return connection_; }
  api::ReceiveStats receiveStats() const override { return received_->snapshot(); }
  void getStats(std::function<void(const api::LinkStatsReport&)> done) override;
  // Stays empty for a while after the connected state, since the pair is read asynchronously and
  // may take several attempts.
  std::optional<api::CandidatePair> selectedCandidatePair() const override {
    return closed_ ? std::nullopt : selectedPair_;
  }
  void close() override;
  void dispose() override { close(); }

 private:
  GstPeerConnection() = default;
  using SdpCallback = std::function<void(const api::Error&, const api::SessionDescription&)>;

  // The webrtcbin lifecycle.
  bool start(api::Error* error);
  void startLivenessTimer();
  struct SignalData;
  void connectSignals();
  void connectNegotiationSignals(const SignalData& data);
  void connectMediaSignals(const SignalData& data);
  bool rebuild();
  void resetNegotiation();
  void teardownPipeline();
  // For callbacks that outlive the call that started them: one that remembered generation 3 is
  // dropped once generation_ is 4, or once the connection is closed.
  bool isCurrent(unsigned generation) const { return !closed_ && generation_ == generation; }

  // Operations that webrtcbin answers through a promise.
  GstPromisePtr expect(std::function<void(GstPromise*)> onReply, std::function<void()> onAbandon);
  void abandonOutstanding();

  // Negotiation.
  void createDescription(bool offer, SdpCallback done);
  // An empty error means accepted. Media lines are checked before the limiter is asked, so a
  // description refused for its lines does not use up a permitted rebuild.
  api::Error refusal(GstWebRTCSessionDescription* desc, bool restarted);
  // False while there is no remote description yet, so the first one never counts as a restart.
  bool credentialsChanged(GstSDPMessage* incoming);
  // The order matters: the codec choice comes first because adaptToOffer reads videoCodec_, and
  // the rebuild comes before adaptToOffer so that the preferences land on the transceivers of the
  // webrtcbin that takes the offer.
  void takeRemoteOffer(GstDescriptionPtr desc, api::DoneCallback done, bool restarted);
  // The old offer and certificate are read before the rebuild replaces the webrtcbin that holds
  // them. The certificate is put back after the local description succeeds and before the answer
  // is applied.
  void restartOurOffer(const api::SessionDescription& answer, api::DoneCallback done);
  void applyRemote(GstDescriptionPtr description, api::DoneCallback done);
  void ensureReceivers(const nlohmann::json& constraints);
  std::shared_ptr<Transceiver> addReceiver(MediaKind kind, GstCaps* caps);
  void adaptToOffer(GstSDPMessage* offer);
  std::shared_ptr<Transceiver> transceiverFor(int mline, MediaKind kind,
                                              const std::vector<std::shared_ptr<Transceiver>>& used) const;
  // True only if the codec changed and a video branch exists, which is when a rebuild is needed.
  // Without such a branch the new codec is still remembered for later.
  bool followVideoCodec(const GstSDPMessage* offer);
  std::string certificate() const;
  void useCertificate(const std::string& pem);

  // Senders, transceivers and what arrives.
  bool buildSendBranch(SendBranch& branch);
  std::shared_ptr<Transceiver> wrap(GstWebRTCRTPTransceiver* transceiver) const;
  void onPadAdded(GstElement* webrtc, GstPad* pad, unsigned generation);  // streaming thread
  void announceTrack(const std::shared_ptr<GstTrack>& track, GstWebRTCRTPTransceiver* transceiver);

  // Candidates.
  void resolveAndAdd(const std::string& candidate, const std::string& host, guint mline);
  // Must run after remoteSet_ becomes true, otherwise addCandidate would put each candidate
  // straight back into the queue.
  void addPendingCandidates();

  // States.
  void stateChanged(const std::string& property, int value);
  void connectionStateChanged(api::PeerConnectionState state);
  void checkLiveness();
  void report(api::IceConnectionState ice, api::PeerConnectionState connection);
  void watchSelectedPair(int attemptsLeft);

  api::EngineOptions options_;
  api::Configuration configuration_;
  Handlers handlers_;
  bool closed_ = false;
  // Set once webrtcbin has accepted a remote description; until then addCandidate queues.
  bool remoteSet_ = false;
  std::string videoCodec_ = "VP8";  // what our video sender encodes

  std::optional<WebRtcPipeline> pipeline_;
  GstElement* webrtc_ = nullptr;                  // the pipeline's
  std::vector<quilo::SignalConnection> signals_;  // on webrtc_
  unsigned generation_ = 0;  // counts webrtcbins, so that late events of a replaced one are dropped
  std::map<std::uint64_t, std::function<void()>> outstanding_;
  std::uint64_t lastOperation_ = 0;

  EarlyCandidates earlyCandidates_;
  // Each job must call the `done` it is given, even when the look-up failed or the connection is
  // gone, as that is how its turn ends.
  LookupSlots lookups_;
  RebuildLimiter rebuilds_;
  std::vector<std::shared_ptr<SendBranch>> sendBranches_;
  // Code that walks this list calls getTransceivers() beforehand and ignores the result;
  // transceiverFor relies on its caller having done so.
  mutable std::vector<std::shared_ptr<Transceiver>> transceivers_;
  std::shared_ptr<ReceiveCounters> received_ = std::make_shared<ReceiveCounters>();
  std::atomic<bool> muteRemoteAudio_{false};

  api::SignalingState signaling_ = api::SignalingState::stable;
  api::IceGatheringState gathering_ = api::IceGatheringState::newState;
  api::IceConnectionState ice_ = api::IceConnectionState::newState;
  api::PeerConnectionState connection_ = api::PeerConnectionState::newState;
  // What webrtcbin says, while ice_ and connection_ are what we report (see liveness.h).
  api::IceConnectionState realIce_ = api::IceConnectionState::newState;
  api::PeerConnectionState realConnection_ = api::PeerConnectionState::newState;
  Liveness liveness_;
  quilo::SourceId livenessTimer_;
  // The pair ICE selected on the current webrtcbin, read (and logged) once it connects.
  std::optional<api::CandidatePair> selectedPair_;
  // The generation whose pair watch has been started, so reconnecting on the same webrtcbin does
  // not start another. It begins at 0, so a pair is only read for a generation other than 0.
  unsigned pairGeneration_ = 0;
};

}  // namespace quilo_webrtc
