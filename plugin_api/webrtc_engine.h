// The WebRTC engine as the application module sees it: peer connections, local capture, device
// listing and video renderers. Shaped after the W3C interfaces that libwebrtc peers implement.
//
// Threading: call every function from the GLib main loop; every callback and handler is
// delivered there too, never from a media thread and never from inside the call that caused it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _GtkWidget GtkWidget;

namespace plugin_api {

inline constexpr const char* kWebRtcChannel = "quilo/webrtc";

namespace webrtc {

// The outcome of an engine call: success (the default), or a failure with the engine's
// description of it ("<W3C error name>: <what>"). True when it failed.
class Error {
 public:
  Error() = default;
  // A failure always has a text.
  explicit Error(std::string message)
      : failed_(true), message_(message.empty() ? "unknown error" : std::move(message)) {}
  explicit Error(const char* message) : Error(std::string(message ? message : "")) {}

  explicit operator bool() const { return failed_; }
  const std::string& message() const { return message_; }
  bool operator==(const Error&) const = default;

 private:
  bool failed_ = false;
  std::string message_;
};
using DoneCallback = std::function<void(const Error&)>;

struct IceServer {
  std::string urls;  // "stun:host[:port]" or "turn:host[:port]"
  std::string username;
  std::string credential;
};

struct Configuration {
  std::vector<IceServer> iceServers;
  std::string sdpSemantics = "unified-plan";
};

struct SessionDescription {
  std::string type;  // "offer", "answer", "pranswer", "rollback"
  std::string sdp;
};

struct IceCandidate {
  std::string candidate;  // the "candidate:..." line
  std::optional<std::string> sdpMid;
  std::optional<int> sdpMLineIndex;
};

// Names are the W3C ones, spelt as identifiers.
enum class SignalingState { stable, haveLocalOffer, haveRemoteOffer, haveLocalPrAnswer, haveRemotePrAnswer, closed };
enum class IceGatheringState { newState, gathering, complete };
enum class IceConnectionState { newState, checking, connected, completed, failed, disconnected, closed, count };
enum class PeerConnectionState { newState, connecting, connected, disconnected, failed, closed };
enum class TransceiverDirection { sendRecv, sendOnly, recvOnly, inactive, stopped };

inline const char* name(SignalingState s) {
  static const char* n[] = {"RTCSignalingStateStable",
                            "RTCSignalingStateHaveLocalOffer",
                            "RTCSignalingStateHaveRemoteOffer",
                            "RTCSignalingStateHaveLocalPrAnswer",
                            "RTCSignalingStateHaveRemotePrAnswer",
                            "RTCSignalingStateClosed"};
  return n[static_cast<int>(s)];
}
inline const char* name(IceGatheringState s) {
  static const char* n[] = {"RTCIceGatheringStateNew", "RTCIceGatheringStateGathering", "RTCIceGatheringStateComplete"};
  return n[static_cast<int>(s)];
}
inline const char* name(IceConnectionState s) {
  static const char* n[] = {"RTCIceConnectionStateNew",       "RTCIceConnectionStateChecking",
                            "RTCIceConnectionStateConnected", "RTCIceConnectionStateCompleted",
                            "RTCIceConnectionStateFailed",    "RTCIceConnectionStateDisconnected",
                            "RTCIceConnectionStateClosed",    "RTCIceConnectionStateCount"};
  return n[static_cast<int>(s)];
}
inline const char* name(PeerConnectionState s) {
  static const char* n[] = {"RTCPeerConnectionStateNew",       "RTCPeerConnectionStateConnecting",
                            "RTCPeerConnectionStateConnected", "RTCPeerConnectionStateDisconnected",
                            "RTCPeerConnectionStateFailed",    "RTCPeerConnectionStateClosed"};
  return n[static_cast<int>(s)];
}

class MediaStreamTrack {
 public:
  virtual ~MediaStreamTrack() = default;
  virtual std::string id() const = 0;
  virtual std::string kind() const = 0;  // "audio" or "video"
  virtual std::string label() const = 0;
  virtual bool enabled() const = 0;
  // A disabled track sends silence or nothing; switching needs no renegotiation.
  virtual void setEnabled(bool enabled) = 0;
  virtual void stop() = 0;
};
using TrackPtr = std::shared_ptr<MediaStreamTrack>;

class MediaStream {
 public:
  virtual ~MediaStream() = default;
  virtual std::string id() const = 0;
  virtual std::vector<TrackPtr> getTracks() const = 0;
  virtual std::vector<TrackPtr> getAudioTracks() const = 0;
  virtual std::vector<TrackPtr> getVideoTracks() const = 0;
  virtual void addTrack(TrackPtr track) = 0;
  // Stops every track and releases the capture devices.
  virtual void dispose() = 0;
};
using StreamPtr = std::shared_ptr<MediaStream>;

class RtpSender {
 public:
  virtual ~RtpSender() = default;
  virtual std::string senderId() const = 0;
  virtual TrackPtr track() const = 0;
  virtual void replaceTrack(TrackPtr track, DoneCallback done) = 0;
};
using SenderPtr = std::shared_ptr<RtpSender>;

class RtpTransceiver {
 public:
  virtual ~RtpTransceiver() = default;
  virtual std::optional<std::string> mid() const = 0;
  virtual SenderPtr sender() const = 0;
  virtual TransceiverDirection direction() const = 0;
  virtual void setDirection(TransceiverDirection direction, DoneCallback done) = 0;
};
using TransceiverPtr = std::shared_ptr<RtpTransceiver>;

// A remote track as it arrives, with the streams it belongs to.
struct TrackEvent {
  TrackPtr track;
  std::vector<StreamPtr> streams;
  TransceiverPtr transceiver;
};

// Counters of what reached the decoders; for diagnostics, tests and benchmarks.
struct ReceiveStats {
  std::uint64_t videoFramesDecoded = 0;
  std::uint64_t audioSamplesDecoded = 0;
  int frameWidth = 0;
  int frameHeight = 0;
};

// Running totals of what arrived over the link, as the engine's statistics give them; rates come
// from two reports.
struct LinkStatsReport {
  std::optional<double> roundTripTimeSeconds;  // when the engine has measured one
  std::uint64_t packetsReceived = 0;
  std::int64_t packetsLost = 0;
  std::uint64_t bytesReceived = 0;
};

// One end of the candidate pair that ICE selected.
struct CandidateInfo {
  std::string type;  // "host", "srflx", "prflx" or "relay"
  std::string address;
  int port = 0;
  std::string protocol;  // "udp" or "tcp"
};

struct CandidatePair {
  CandidateInfo local;
  CandidateInfo remote;
};

class PeerConnection {
 public:
  struct Handlers {
    std::function<void(SignalingState)> onSignalingState;
    std::function<void(IceGatheringState)> onIceGatheringState;
    std::function<void(IceConnectionState)> onIceConnectionState;
    std::function<void(PeerConnectionState)> onConnectionState;
    std::function<void(const TrackEvent&)> onTrack;
    std::function<void(const IceCandidate&)> onIceCandidate;
    std::function<void()> onRenegotiationNeeded;
  };

  virtual ~PeerConnection() = default;
  // Replaces the handlers; events that happened before are not repeated.
  virtual void setHandlers(Handlers handlers) = 0;

  // constraints: {"mandatory": {"OfferToReceiveAudio": bool, "OfferToReceiveVideo": bool}, ...}
  virtual void createOffer(const nlohmann::json& constraints,
                           std::function<void(const Error&, const SessionDescription&)> done) = 0;
  virtual void createAnswer(const nlohmann::json& constraints,
                            std::function<void(const Error&, const SessionDescription&)> done) = 0;
  virtual void setLocalDescription(const SessionDescription& description, DoneCallback done) = 0;
  virtual void setRemoteDescription(const SessionDescription& description, DoneCallback done) = 0;
  virtual std::optional<SessionDescription> localDescription() const = 0;
  virtual std::optional<SessionDescription> remoteDescription() const = 0;
  // Candidates given before the remote description are kept and applied with it.
  virtual void addCandidate(const IceCandidate& candidate, DoneCallback done) = 0;

  virtual SenderPtr addTrack(TrackPtr track, StreamPtr stream) = 0;
  virtual std::vector<TransceiverPtr> getTransceivers() const = 0;

  virtual SignalingState signalingState() const = 0;
  virtual IceGatheringState iceGatheringState() const = 0;
  virtual IceConnectionState iceConnectionState() const = 0;
  virtual PeerConnectionState connectionState() const = 0;
  virtual ReceiveStats receiveStats() const = 0;
  // The engine's statistics, on the main loop; empty figures when it has none (or is closed).
  virtual void getStats(std::function<void(const LinkStatsReport&)> done) { done(LinkStatsReport{}); }
  // The pair ICE selected once the connection came up; nothing before, nor after a restart
  // until it is up again.
  virtual std::optional<CandidatePair> selectedCandidatePair() const = 0;

  // Ends the connection; the state handlers see closed. Safe to call twice.
  virtual void close() = 0;
  // Releases the media resources; the connection is closed first when it is not.
  virtual void dispose() = 0;
};
using PeerConnectionPtr = std::shared_ptr<PeerConnection>;

// A surface that shows one video stream, fitted inside its allocation, never mirrored.
class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  virtual void initialize() = 0;
  // Shows the stream's first video track; nullptr detaches.
  virtual void setSrcObject(StreamPtr stream) = 0;
  virtual StreamPtr srcObject() const = 0;
  // The widget to place; owned by the renderer, valid until dispose.
  virtual GtkWidget* widget() = 0;
  virtual int videoWidth() const = 0;
  virtual int videoHeight() const = 0;
  // Frames drawn or, without a visible widget, handed to it.
  virtual std::uint64_t framesReceived() const = 0;
  virtual void setOnFirstFrame(std::function<void()> handler) = 0;
  virtual void dispose() = 0;
};
using RendererPtr = std::shared_ptr<VideoRenderer>;

struct MediaDeviceInfo {
  std::string deviceId;
  std::string label;
  std::string kind;  // "audioinput", "audiooutput", "videoinput"
};

struct EngineOptions {
  // Capture from test sources (a moving pattern, a tone) instead of camera and microphone.
  bool useTestSources = false;
  // Jitter buffer of received media, in milliseconds. The first frame waits for it (on
  // loopback 60 ms cost 58 ms more than 0 at start, steady delay alike); 30 leaves room for a
  // retransmission on a local network.
  int receiveLatencyMs = 30;
  // Remote audio is decoded and counted but not played.
  bool muteRemoteAudio = false;
};

class WebRtcEngine {
 public:
  virtual ~WebRtcEngine() = default;
  virtual std::string engineVersion() const = 0;
  virtual void setOptions(const EngineOptions& options) = 0;
  virtual EngineOptions options() const = 0;

  virtual PeerConnectionPtr createPeerConnection(const Configuration& configuration, Error* error) = 0;
  // constraints as getUserMedia's: {"audio": bool|object, "video": bool|object}.
  virtual void getUserMedia(const nlohmann::json& constraints, std::function<void(const Error&, StreamPtr)> done) = 0;
  virtual void enumerateDevices(std::function<void(const Error&, const std::vector<MediaDeviceInfo>&)> done) = 0;
  // One handler for the process; a new one replaces the old, nullptr removes it.
  virtual void setOnDeviceChange(std::function<void()> handler) = 0;
  // The codecs this engine can send for "audio" or "video", as JSON.
  virtual nlohmann::json getRtpSenderCapabilities(const std::string& kind) const = 0;
  // Must be called on the main loop: the renderer's widget is made there.
  virtual RendererPtr createVideoRenderer() = 0;
  // A link is likely soon: ready in the background what the first one would otherwise wait
  // for. Returns at once; calling it again does nothing.
  virtual void prepare() {}
};

}  // namespace webrtc

using WebRtcEngine = webrtc::WebRtcEngine;

}  // namespace plugin_api
