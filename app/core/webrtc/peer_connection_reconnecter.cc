/*
 * Repeats an action at a fixed interval until the link is up or closed. ICE states start or stop a
 * one-shot GLib timer. When it fires, the last connection state decides whether to end or to run
 * the action and arm the timer again.
 */
#include "core/webrtc/peer_connection_reconnecter.h"

#include <utility>

#include "base/c_callback_guard.h"
#include "core/webrtc/peer_connection.h"

namespace quilo {

using plugin_api::webrtc::IceConnectionState;
using plugin_api::webrtc::PeerConnectionState;

void PeerConnectionReconnecter::configure(const PeerConnection& connection, Action action) {
  configure(connection.iceConnectionState(), connection.connectionState(), std::move(action));
}

void PeerConnectionReconnecter::configure(const Observable<IceConnectionState>& iceConnectionState,
                                          const Observable<PeerConnectionState>& connectionState, Action action) {
  action_ = std::move(action);
  // Only remembered here; it is read when the timer fires.
  connectionListener_ =
      connectionState.listen([this](const PeerConnectionState& state) { lastConnectionState_ = state; });
  iceListener_ = iceConnectionState.listen([this](const IceConnectionState& state) {
    switch (state) {
      case IceConnectionState::newState:
      case IceConnectionState::checking:
      case IceConnectionState::failed:
      case IceConnectionState::disconnected:
      case IceConnectionState::count: startTimer(); break;
      case IceConnectionState::completed:
      case IceConnectionState::connected:
      case IceConnectionState::closed: invalidateTimer(); break;
    }
  });
}

void PeerConnectionReconnecter::startTimer() {
  // Removing the old timer keeps at most one pending and restarts the full interval: checking
  // followed by disconnected leaves a single timer.
  invalidateTimer();
  timer_ =
      SourceId(g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval_.count()), &onTimer, this, nullptr));
}

void PeerConnectionReconnecter::invalidateTimer() { timer_.remove(); }

gboolean PeerConnectionReconnecter::onTimer(gpointer self) {
  auto* reconnecter = static_cast<PeerConnectionReconnecter*>(self);
  // Must come before the action: startTimer() would otherwise remove the source that is being
  // dispatched.
  reconnecter->timer_.release();  // this source ends with the callback
  guardCallback("the reconnect timer", [&] { reconnecter->renegotiatiateIfNeeded(); });
  return G_SOURCE_REMOVE;
}

void PeerConnectionReconnecter::renegotiatiateIfNeeded() {
  if (lastConnectionState_ == PeerConnectionState::closed || lastConnectionState_ == PeerConnectionState::connected) {
    invalidateTimer();
    return;
  }
  if (action_) action_();
  // Armed again after the action, so attempts go on even if ICE reports no further change.
  startTimer();
}

}  // namespace quilo
