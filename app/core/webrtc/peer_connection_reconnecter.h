// Keeps a media link alive: while its ICE connection is not established, asks the peer
// connection to negotiate again on a one-shot timer that is restarted after every check.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

#include "base/glib_source.h"
#include "base/observable.h"
#include "plugin_api/webrtc_engine.h"

namespace quilo {

class PeerConnection;

class PeerConnectionReconnecter {
 public:
  using Action = std::function<void()>;

  explicit PeerConnectionReconnecter(std::chrono::milliseconds interval = std::chrono::seconds(5))
      : interval_(interval) {}
  ~PeerConnectionReconnecter() { invalidateTimer(); }
  PeerConnectionReconnecter(const PeerConnectionReconnecter&) = delete;
  PeerConnectionReconnecter& operator=(const PeerConnectionReconnecter&) = delete;

  // Stores the action and follows the connection's state observables.
  void configure(const PeerConnection& connection, Action action);
  void configure(const Observable<plugin_api::webrtc::IceConnectionState>& iceConnectionState,
                 const Observable<plugin_api::webrtc::PeerConnectionState>& connectionState, Action action);

  // (Re)starts the one-shot timer; at most one is pending.
  void startTimer();
  void invalidateTimer();

  bool timerPending() const { return timer_.active(); }
  plugin_api::webrtc::PeerConnectionState lastConnectionState() const { return lastConnectionState_; }

 private:
  static gboolean onTimer(gpointer self);
  void renegotiatiateIfNeeded();

  std::chrono::milliseconds interval_;
  SourceId timer_;
  Action action_;
  plugin_api::webrtc::PeerConnectionState lastConnectionState_ = plugin_api::webrtc::PeerConnectionState::newState;
  Subscription iceListener_;
  Subscription connectionListener_;
};

}  // namespace quilo
