// Bounds on what a remote peer can make one connection hold or do: candidates kept before the
// remote description, host-name look-ups in flight, media lines, and pipeline rebuilds.
#pragma once

#include <gst/sdp/sdp.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugin_api/webrtc_engine.h"

namespace quilo_webrtc {

namespace api = plugin_api::webrtc;

inline constexpr std::size_t kMaxEarlyCandidates = 100;
inline constexpr std::size_t kMaxConcurrentLookups = 4;
// Look-ups waiting for a free slot; more than a peer can honestly have in one gathering.
inline constexpr std::size_t kMaxQueuedLookups = 100;
inline constexpr std::chrono::milliseconds kMinRebuildInterval{2000};

// Candidates given before the remote description, in their order; the ones past the cap are
// dropped (a peer that sends more is broken or hostile).
class EarlyCandidates {
 public:
  // False when the candidate was dropped.
  bool add(const api::IceCandidate& candidate);
  std::vector<api::IceCandidate> take();
  void clear() { kept_.clear(); }
  std::size_t size() const { return kept_.size(); }

 private:
  std::vector<api::IceCandidate> kept_;
};

// Runs at most kMaxConcurrentLookups jobs at once; the others wait their turn, and past
// kMaxQueuedLookups waiting ones new jobs are dropped. A job gets the function to call when it
// is done (exactly once, on the thread that owns the queue).
class LookupSlots {
 public:
  using Job = std::function<void(std::function<void()> done)>;
  // False when the job was dropped.
  bool submit(Job job);
  std::size_t running() const { return running_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  void start(Job job);
  void finished();
  std::size_t running_ = 0;
  std::deque<Job> waiting_;
  std::shared_ptr<LookupSlots*> self_ = std::make_shared<LookupSlots*>(this);
};

// At most one rebuild per kMinRebuildInterval.
class RebuildLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  bool allow(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
};

// The ICE user fragment of a description: the session's, else the first media line's.
std::string iceUfrag(const GstSDPMessage* sdp);

// The mDNS host name ("<uuid>.local") a candidate line names as its address, or "".
std::string mdnsHost(const std::string& candidateLine);

// Empty when the description's media lines are ones we negotiate (at most one audio and one
// video line), else why not.
std::string checkMediaLines(const GstSDPMessage* sdp);

}  // namespace quilo_webrtc
