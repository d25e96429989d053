// libnice notices a vanished peer only after about 50 s. A connected peer always sends
// something (media, RTCP) several times a second: after 5 s of silence the link counts as
// disconnected, as libwebrtc peers report it, so that the owner can renegotiate; when packets
// come back, so does the real state.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <memory>

#include "app/base/signal_connection.h"

namespace quilo_webrtc {

class Liveness {
 public:
  enum class Change { none, wentSilent, cameBack };

  // Stamps the time of every packet that leaves the ICE sources webrtcbin makes in `pipeline`;
  // stops with the returned connection.
  quilo::SignalConnection watch(GstElement* pipeline);
  // Called once a second: whether the link just went silent or came back.
  Change check(bool connected);
  bool silent() const { return silent_; }
  // The link is no longer connected: silence means nothing any more.
  void notConnected() { silent_ = false; }
  // A new webrtcbin: nothing has arrived on it yet.
  void reset();

 private:
  // Shared with the packet probes, which run on media threads and may outlive us.
  std::shared_ptr<std::atomic<gint64>> lastPacket_ = std::make_shared<std::atomic<gint64>>(0);
  bool silent_ = false;
};

}  // namespace quilo_webrtc
