// The media link to one peer device over GStreamer's webrtcbin: a moving test pattern and a tone
// are sent, the peer's sound (and video, if any) is decoded and counted. Negotiation follows the
// polite/impolite rule: the side whose identifier sorts first is polite and only answers.
#pragma once

#include "options.h"
#include "wire.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Counts of media received from peers, over the whole run (all sessions).
struct ReceivedMedia {
  std::uint64_t audioSamples = 0;    // decoded sample frames
  std::uint64_t audibleSamples = 0;  // of which louder than about -50 dBFS
  std::uint64_t videoFrames = 0;
  // Latest frame counter read from the peer's picture, and how old its stamp was on arrival.
  std::int64_t lastCounterFrame = -1;
  std::int64_t lastCounterLatencyMs = 0;
};
ReceivedMedia receivedMedia();
// Decode the peer's video (to read its frame stamps) instead of only counting its frames.
void setDecodeIncomingVideo(bool decode);
// Set once the first decoded peer sound arrives; `onFirstAudio` runs on the main loop then.
void setFirstAudioHandler(std::function<void()> onFirstAudio);

class MediaSession {
 public:
  struct Config {
    std::string ownId;
    std::string peerId;
    Codec codec = Codec::vp8;
    int width = 1280;
    int height = 720;
    int fps = 30;
    std::string stun;
    std::string turn;  // "turn:host:port", with its user and password below
    std::string turnUser;
    std::string turnPassword;
    bool relayOnly = false;
    bool overlayCounter = false;
    int dropPercent = 0;
    bool videoOn = true;
    bool audioOn = true;
    bool backCamera = false;
  };
  // Publishes an rtc message to the peer: subtype and payload text (nothing for none).
  using SendRtc = std::function<void(const std::string& subtype, const std::optional<std::string>& payload)>;

  MediaSession(Config config, SendRtc send, std::function<void()> onIceConnected);
  ~MediaSession();
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;

  bool polite() const { return config_.ownId < config_.peerId; }
  // First step after creation: the impolite side sends its offer, the polite side an empty "sdp".
  void negotiate();
  // rtc "sdp" with its payload (nothing for an empty one) and rtc "addIce".
  void handleSdp(const std::optional<Json>& payload);
  void handleAddIce(const std::optional<Json>& payload);

  void setVideoEnabled(bool on);
  void setAudioEnabled(bool on);
  void setBackCamera(bool back);

 private:
  bool buildPipeline(int videoPt, int audioPt);
  void createOffer();
  void applyRemote(GstWebRTCSDPType type, GstSDPMessage* sdp);  // takes the sdp
  void onRemoteApplied(GstWebRTCSDPType type, bool ok, const std::string& error);
  void onLocalCreated(GstWebRTCSessionDescription* desc);  // takes the description
  void sendLocalCandidate(unsigned mline, const std::string& candidate);
  void flushPendingCandidates();
  void addRemoteCandidate(int mline, const std::optional<std::string>& mid, const std::string& line);
  GstWebRTCSignalingState signalingState() const;
  void teardown();

  Config config_;
  SendRtc send_;
  std::function<void()> onIceConnected_;
  std::uint64_t id_;  // tells callbacks of a closed session from those of the live one
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  GstElement* videoSrc_ = nullptr;
  GstElement* videoValve_ = nullptr;
  GstElement* audioVolume_ = nullptr;
  bool busy_ = false;  // a remote description is being applied
  bool remoteSet_ = false;
  bool iceConnected_ = false;
  struct PendingCandidate {
    int mline;
    std::optional<std::string> mid;
    std::string line;
  };
  std::vector<PendingCandidate> pendingCandidates_;
};

}  // namespace sim
