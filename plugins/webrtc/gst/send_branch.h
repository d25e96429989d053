// A send branch: what carries one local track into webrtcbin. appsrc (fed with the track's
// samples), a queue, a valve that drops while the track is disabled, the encoder and the
// payloader, linked to a sink pad of webrtcbin and so to a transceiver.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/gst_ptr.h"
#include "plugins/webrtc/gst/media_kind.h"

namespace quilo_webrtc {

struct SendBranch : SampleConsumer, std::enable_shared_from_this<SendBranch> {
  explicit SendBranch(MediaKind kind) : kind(kind) {}
  ~SendBranch() override { release(); }

  const MediaKind kind;
  std::shared_ptr<GstTrack> track;
  // The elements are the pipeline's; we hold our own references so that a sender outliving the
  // connection never touches freed objects.
  GObjectPtr<GstElement> valve, encoder, payloader;
  GObjectPtr<GstWebRTCRTPTransceiver> transceiver;
  const std::string senderId = newId();

  // Builds the branch into `pipeline` with `videoCodec` ("VP8", "H264") for video; false when an
  // element is missing or cannot be linked (the branch then sends nothing).
  bool build(GstElement* pipeline, GstElement* webrtc, const std::string& videoCodec);
  // Lets go of the elements, e.g. before the pipeline is torn down.
  void release();
  // Stops feeding the pipeline (it is being torn down on another thread).
  void detachSource();

  void pushSample(GstSample* sample) override;  // media thread
  void setEnabled(bool enabled);
  // Feeds the branch from `newTrack` (nothing when null) from now on.
  void attach(const std::shared_ptr<GstTrack>& newTrack);
  // Stops listening to the track.
  void detachTrack();

 private:
  std::mutex mutex_;  // guards appsrc_ and lastCaps_ against the media thread
  GObjectPtr<GstElement> appsrc_;
  GstCapsPtr lastCaps_;
};

// The engine interface's sender of a branch.
class Sender : public api::RtpSender {
 public:
  explicit Sender(std::shared_ptr<SendBranch> branch) : branch_(std::move(branch)) {}
  std::string senderId() const override { return branch_->senderId; }
  api::TrackPtr track() const override { return branch_->track; }
  void replaceTrack(api::TrackPtr track, api::DoneCallback done) override;

 private:
  std::shared_ptr<SendBranch> branch_;
};

}  // namespace quilo_webrtc
