// A peer connection on webrtcbin. Each connection is one pipeline: webrtcbin, a send branch per
// local track (appsrc fed by the track, valve for muting, encoder, payloader) and a receive
// branch per remote track (depayloader, decoder, then an appsink feeding the remote track, or
// the audio output).
#pragma once

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/peer_limits.h"

namespace quilo_webrtc {

class GstPeerConnection : public api::PeerConnection, public std::enable_shared_from_this<GstPeerConnection> {
 public:
  static std::shared_ptr<GstPeerConnection> create(const api::Configuration& configuration,
                                                   const api::EngineOptions& options, std::string* error);
  ~GstPeerConnection() override;

  void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void createOffer(const nlohmann::json& constraints,
                   std::function<void(const api::Error&, const api::SessionDescription&)> done) override;
  void createAnswer(const nlohmann::json& constraints,
                    std::function<void(const api::Error&, const api::SessionDescription&)> done) override;
  void setLocalDescription(const api::SessionDescription& description, api::DoneCallback done) override;
  void setRemoteDescription(const api::SessionDescription& description, api::DoneCallback done) override;
  std::optional<api::SessionDescription> localDescription() const override;
  std::optional<api::SessionDescription> remoteDescription() const override;
  void addCandidate(const api::IceCandidate& candidate, api::DoneCallback done) override;
  api::SenderPtr addTrack(api::TrackPtr track, api::StreamPtr stream) override;
  std::vector<api::TransceiverPtr> getTransceivers() const override;
  api::SignalingState signalingState() const override { return signaling_; }
  api::IceGatheringState iceGatheringState() const override { return gathering_; }
  api::IceConnectionState iceConnectionState() const override { return ice_; }
  api::PeerConnectionState connectionState() const override { return connection_; }
  api::ReceiveStats receiveStats() const override;
  void getStats(std::function<void(const api::LinkStatsReport&)> done) override;
  std::optional<api::CandidatePair> selectedCandidatePair() const override {
    return closed_ ? std::nullopt : selectedPair_;
  }
  void close() override;
  void dispose() override { close(); }

  struct SendBranch;
  struct Transceiver;

 private:
  GstPeerConnection() = default;
  bool build(const api::Configuration& configuration, const api::EngineOptions& options, std::string* error);
  void connectSignals();
  bool buildSendBranch(SendBranch& branch);
  bool credentialsChanged(GstSDPMessage* incoming);
  bool rebuild();
  std::string refusal(GstWebRTCSessionDescription* desc, bool restarted);
  void resolveAndAdd(const std::string& candidate, const std::string& host, guint mline);
  void closeAfterFailure();
  GstPromise* expect(std::function<void(GstPromise*)> onReply, std::function<void()> onAbandon);
  void abandonOutstanding();
  std::map<std::uint64_t, std::function<void()>> outstanding_;
  std::uint64_t lastOperation_ = 0;
  std::string certificate() const;
  void forEachDtlsTransport(const std::function<void(GObject*)>& fn) const;
  void stateChanged(const std::string& property, int value);
  void useCertificate(const std::string& pem);
  void applyRemote(GstWebRTCSessionDescription* description, api::DoneCallback done);
  std::shared_ptr<Transceiver> addReceiver(const std::string& kind, GstCaps* caps);
  void teardownPipeline();
  void ensureReceivers(const nlohmann::json& constraints);
  void adaptToOffer(GstSDPMessage* offer);
  bool followVideoCodec(const GstSDPMessage* offer);
  void onPadAdded(GstElement* webrtc, GstPad* pad, unsigned generation);  // streaming thread
  void addPendingCandidates();
  std::shared_ptr<Transceiver> wrap(GstWebRTCRTPTransceiver* transceiver) const;
  using SdpCallback = std::function<void(const api::Error&, const api::SessionDescription&)>;
  void createDescription(bool offer, SdpCallback done);

  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  api::EngineOptions options_;
  api::Configuration configuration_;
  Handlers handlers_;
  bool closed_ = false;
  bool remoteSet_ = false;
  std::string videoCodec_ = "VP8";  // what our video sender encodes
  EarlyCandidates earlyCandidates_;
  LookupSlots lookups_;
  RebuildLimiter rebuilds_;
  std::vector<std::shared_ptr<SendBranch>> sendBranches_;
  mutable std::vector<std::shared_ptr<Transceiver>> transceivers_;
  api::SignalingState signaling_ = api::SignalingState::stable;
  api::IceGatheringState gathering_ = api::IceGatheringState::newState;
  api::IceConnectionState ice_ = api::IceConnectionState::newState;
  api::PeerConnectionState connection_ = api::PeerConnectionState::newState;
  std::atomic<std::uint64_t> videoFrames_{0};
  std::atomic<std::uint64_t> audioSamples_{0};
  std::atomic<int> frameWidth_{0}, frameHeight_{0};
  struct SignalData;
  SignalData* signalData_ = nullptr;
  unsigned generation_ = 0;
  std::atomic<bool> muteRemoteAudio_{false};
  // Liveness: the monotonic time of the last packet that arrived from the peer.
  std::shared_ptr<std::atomic<gint64>> lastPacket_ = std::make_shared<std::atomic<gint64>>(0);
  guint livenessTimer_ = 0;
  bool silent_ = false;  // reported disconnected because nothing arrives any more
  api::IceConnectionState realIce_ = api::IceConnectionState::newState;
  api::PeerConnectionState realConnection_ = api::PeerConnectionState::newState;
  // The pair ICE selected on the current webrtcbin, read (and logged) once it connects.
  std::optional<api::CandidatePair> selectedPair_;
  unsigned pairGeneration_ = 0;
  void watchSelectedPair(int attemptsLeft);
  void checkLiveness();
  void report(api::IceConnectionState ice, api::PeerConnectionState connection);
};

}  // namespace quilo_webrtc
