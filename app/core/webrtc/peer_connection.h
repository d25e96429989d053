// The live media link to one child unit: one engine peer connection, negotiated over the
// broker's rtc messages with a polite/impolite scheme so that both sides may start at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/observable.h"
#include "base/task.h"
#include "core/mqtt/messenger.h"
#include "core/webrtc/peer_connection_reconnecter.h"
#include "model/mqtt/base_message.h"
#include "model/server/ice_server.h"
#include "plugin_api/webrtc_engine.h"

namespace quilo {

class PeerConnection : public std::enable_shared_from_this<PeerConnection> {
 public:
  // Linux passes only this many ICE servers to the engine.
  static constexpr std::size_t kMaxIceServers = 6;

  // Stores the fields, lists the media devices, starts preparation in the background and
  // creates the reconnecter. The engine is the one of webRtcEngine().
  static std::shared_ptr<PeerConnection> make(std::shared_ptr<Messenger> messenger, std::vector<IceServer> iceServers,
                                              std::string ownId, std::string peerId,
                                              plugin_api::webrtc::RendererPtr localRenderer,
                                              plugin_api::webrtc::RendererPtr remoteRenderer);

  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Every rtc message the owner receives, from any sender.
  void messageReceived(const RtcMessage& message);

  // Talking back: switches every local track of the kind and the kind's sender track.
  void setSendingAudioEnabled(bool enabled);
  void setSendingVideoEnabled(bool enabled);

  Observable<plugin_api::webrtc::PeerConnectionState> connectionState() const { return connectionState_; }
  Observable<plugin_api::webrtc::IceConnectionState> iceConnectionState() const { return iceConnectionState_; }

  // Closes the engine connection; errors are swallowed.
  void close();
  // Removes the device change handler and releases the stream, the engine connection, the
  // renderers' sources and the state observables. A stopped connection is not reused.
  void stop();

  bool prepared() const { return prepared_; }
  // This side is polite when its identifier sorts before the peer's.
  bool isPolite() const { return ownId_ < peerId_; }
  const std::string& peerId() const { return peerId_; }
  const plugin_api::webrtc::PeerConnectionPtr& engineConnection() const { return engineConnection_; }
  const plugin_api::webrtc::StreamPtr& localStream() const { return localStream_; }

  static nlohmann::json offerAnswerConstraints();
  static nlohmann::json cameraConstraints();
  static nlohmann::json microphoneConstraints();

 private:
  PeerConnection() = default;

  void initialise();
  Task<void> prepare();
  void createEngineConnection();
  plugin_api::webrtc::PeerConnection::Handlers engineHandlers();
  Task<void> capture(nlohmann::json constraints, std::string kind);
  Task<void> addTrack(plugin_api::webrtc::TrackPtr track, plugin_api::webrtc::StreamPtr stream);
  Task<void> negotiate();
  void negotiateInBackground();
  Task<void> setRemoteDescription(nlohmann::json payload);
  void renegotiate();

  void sendSessionDescription(const plugin_api::webrtc::SessionDescription& description);
  void sendLocalCandidate(const plugin_api::webrtc::IceCandidate& candidate);
  void addRemoteCandidates(const nlohmann::json& list);
  bool send(RtcMessageSubtype subtype, std::optional<std::string> payload);
  void setSendingEnabled(const std::string& kind, bool enabled);
  void cleanUp();

  std::shared_ptr<plugin_api::WebRtcEngine> engine_;
  std::shared_ptr<Messenger> messenger_;
  std::vector<IceServer> iceServers_;
  std::string ownId_;
  std::string peerId_;
  plugin_api::webrtc::RendererPtr localRenderer_;
  plugin_api::webrtc::RendererPtr remoteRenderer_;

  plugin_api::webrtc::PeerConnectionPtr engineConnection_;
  plugin_api::webrtc::StreamPtr localStream_;
  plugin_api::webrtc::SenderPtr videoSender_;
  plugin_api::webrtc::SenderPtr audioSender_;
  std::optional<plugin_api::webrtc::SessionDescription> offer_;
  bool prepared_ = false;
  bool stopped_ = false;
  bool remoteDescriptionBusy_ = false;
  bool offerSent_ = false;
  // The engine asked for negotiation while a remote description was being applied and answered.
  bool renegotiateAfterRemote_ = false;
  bool speakerOn_ = false;

  Observable<plugin_api::webrtc::PeerConnectionState> connectionState_{
      plugin_api::webrtc::PeerConnectionState::newState};
  Observable<plugin_api::webrtc::IceConnectionState> iceConnectionState_{
      plugin_api::webrtc::IceConnectionState::newState};
  std::unique_ptr<PeerConnectionReconnecter> reconnecter_;
};

}  // namespace quilo
