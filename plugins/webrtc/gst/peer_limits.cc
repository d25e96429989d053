/*
 * Keeps the counts and times that bound a peer's work, and reads the few description and candidate
 * fields those bounds need. Look-ups start at once while a slot is free and otherwise queue; each
 * finished one frees its slot and starts the oldest waiting job.
 */
#include "plugins/webrtc/gst/peer_limits.h"

#include <glib.h>

namespace quilo_webrtc {

bool EarlyCandidates::add(const api::IceCandidate& candidate) {
  if (kept_.size() >= kMaxEarlyCandidates) return false;
  kept_.push_back(candidate);
  return true;
}

std::vector<api::IceCandidate> EarlyCandidates::take() {
  auto out = std::move(kept_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  kept_.clear();
  return out;
}

bool LookupSlots::submit(Job job) {
  if (running_ < kMaxConcurrentLookups) {
    start(std::move(job));
    return true;
  }
  if (waiting_.size() >= kMaxQueuedLookups) return false;
  waiting_.push_back(std::move(job));
  return true;
}

void LookupSlots::start(Job job) {
  // Counted before the job runs, because a job may call its done function before it returns.
  ++running_;
  // The done function may outlive the queue; the weak pointer then no longer locks and the call
  // does nothing.
  std::weak_ptr<LookupSlots*> weak = self_;
  auto called = std::make_shared<bool>(false);
  job([weak, called] {
    // A second call would lower the unsigned count twice and could wrap it below 0.
    if (*called) return;
    *called = true;
    if (auto self = weak.lock()) (*self)->finished();
  });
}

void LookupSlots::finished() {
  --running_;
  if (waiting_.empty()) return;
  Job next = std::move(waiting_.front());
  // Taken off the queue before it starts, since a job that finishes at once comes back into this
  // function.
  waiting_.pop_front();
  start(std::move(next));
}

bool RebuildLimiter::allow(Clock::time_point now) {
  // A refusal leaves the last time as it was: after a rebuild at 0 ms, a try at 1500 ms is refused
  // and one at 2000 ms passes.
  if (last_ && now - *last_ < kMinRebuildInterval) return false;
  last_ = now;
  return true;
}

std::string iceUfrag(const GstSDPMessage* sdp) {
  const char* ufrag = gst_sdp_message_get_attribute_val(sdp, "ice-ufrag");
  if (!ufrag && gst_sdp_message_medias_len(sdp) > 0)
    ufrag = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, 0), "ice-ufrag");
  return ufrag ? ufrag : "";
}

std::string mdnsHost(const std::string& candidateLine) {
  gchar** fields = g_strsplit(candidateLine.c_str(), " ", -1);
  // In "candidate:1 1 udp 99 abc.local 5000 typ host" the address is field 4, counted from 0; more
  // than five fields means that a port follows it.
  const bool mdns = g_strv_length(fields) > 5 && g_str_has_suffix(fields[4], ".local");
  std::string host = mdns ? fields[4] : "";
  g_strfreev(fields);
  return host;
}

std::string checkMediaLines(const GstSDPMessage* sdp) {
  int audio = 0, video = 0;
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    const char* kind = gst_sdp_media_get_media(gst_sdp_message_get_media(sdp, i));
    const std::string media = kind ? kind : "";
    if (media == "audio")
      ++audio;
    else if (media == "video")
      ++video;
    else
      return "the description has a " + (media.empty() ? std::string("nameless") : media) + " media line";
  }
  // One audio and two video lines are refused; a description with no media lines passes.
  if (audio > 1 || video > 1) return "the description has more media lines than one audio and one video";
  return {};
}

}  // namespace quilo_webrtc
