// The states a GstPeerConnection reports: webrtcbin's, except while the link is silent (see
// liveness.h), and the candidate pair ICE selected.
#include <algorithm>

#include "plugins/webrtc/gst/gst_peer_connection.h"
#include "plugins/webrtc/gst/gst_selected_pair.h"

namespace quilo_webrtc {

// Takes webrtcbin's property values, converts them to engine states and calls the handlers on a
// change. Signaling and gathering states pass straight through, while ICE and connection states
// are stored as the real ones and go through report() unless the link is silent. checkLiveness()
// overrides what is reported during silence and restores the real states afterwards. The first
// connected state of each webrtcbin also starts a repeated, asynchronous read of the selected
// pair.
void GstPeerConnection::stateChanged(const std::string& property, int value) {
  if (property == "signaling-state") {
    // GStreamer: stable, closed, have-local-offer, have-remote-offer, have-local-pranswer,
    // have-remote-pranswer.
    static const api::SignalingState map[] = {api::SignalingState::stable,
                                              api::SignalingState::closed,
                                              api::SignalingState::haveLocalOffer,
                                              api::SignalingState::haveRemoteOffer,
                                              api::SignalingState::haveLocalPrAnswer,
                                              api::SignalingState::haveRemotePrAnswer};
    // The clamp keeps an unexpected value inside the six-entry table: 7 would read entry 5.
    const auto state = map[std::clamp(value, 0, 5)];
    if (state == signaling_) return;
    // Stored before the handler runs, so a handler that asks signalingState() gets the new value.
    signaling_ = state;
    if (handlers_.onSignalingState) handlers_.onSignalingState(state);
  } else if (property == "ice-gathering-state") {
    // A plain cast, so the engine's enum must keep the same order as GStreamer's; the ICE and
    // connection states below depend on this too.
    const auto state = static_cast<api::IceGatheringState>(std::clamp(value, 0, 2));
    if (state == gathering_) return;
    gathering_ = state;
    if (handlers_.onIceGatheringState) handlers_.onIceGatheringState(state);
  } else if (property == "ice-connection-state") {
    // GStreamer: new, checking, connected, completed, failed, disconnected, closed.
    realIce_ = static_cast<api::IceConnectionState>(std::clamp(value, 0, 6));
    // Passes the connection state already reported, so only the ICE handler can fire here.
    if (!liveness_.silent()) report(realIce_, connection_);
  } else {
    // GStreamer: new, connecting, connected, disconnected, failed, closed.
    connectionStateChanged(static_cast<api::PeerConnectionState>(std::clamp(value, 0, 5)));
  }
}

void GstPeerConnection::connectionStateChanged(api::PeerConnectionState state) {
  realConnection_ = state;
  const bool connected = state == api::PeerConnectionState::connected;
  // Comes before the silent() test below, so that test already takes the lost connection into
  // account.
  if (!connected) liveness_.notConnected();
  if (connected && pairGeneration_ != generation_) {
    pairGeneration_ = generation_;
    // Up to 20 reads with 19 waits of 250 ms between them, so about 4.75 seconds plus the time the
    // replies take.
    watchSelectedPair(20);
  }
  if (!liveness_.silent()) report(realIce_, realConnection_);
}

void GstPeerConnection::checkLiveness() {
  // Uses the real state, because the reported one says disconnected during silence.
  switch (liveness_.check(realConnection_ == api::PeerConnectionState::connected)) {
    case Liveness::Change::wentSilent:
      // The real fields stay untouched, which is what lets cameBack restore them.
      report(api::IceConnectionState::disconnected, api::PeerConnectionState::disconnected);
      break;
    case Liveness::Change::cameBack: report(realIce_, realConnection_); break;
    case Liveness::Change::none: break;
  }
}

void GstPeerConnection::report(api::IceConnectionState ice, api::PeerConnectionState connection) {
  // ICE goes first, so its handler still sees the old connectionState(). Repeating the same pair
  // of states calls nothing.
  if (ice != ice_) {
    ice_ = ice;
    if (handlers_.onIceConnectionState) handlers_.onIceConnectionState(ice);
  }
  if (connection != connection_) {
    connection_ = connection;
    if (handlers_.onConnectionState) handlers_.onConnectionState(connection);
  }
}

// libnice may still be nominating when the connection reports connected: ask again a few times.
void GstPeerConnection::watchSelectedPair(int attemptsLeft) {
  // Weak, so that a pending read or timer does not keep the connection alive.
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  const unsigned generation = generation_;
  readSelectedPair(webrtc_, [weak, generation, attemptsLeft](std::optional<api::CandidatePair> pair) {
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation)) return;
    if (pair) {
      self->selectedPair_ = pair;
      g_message("webrtc: selected candidate pair: %s", describe(*pair).c_str());
    } else if (attemptsLeft > 1) {
      struct Again {
        std::weak_ptr<GstPeerConnection> owner;
        unsigned generation;
        int attemptsLeft;
      };
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 250,
          [](gpointer data) -> gboolean {
            guardCallback("the selected pair watch", [&] {
              const auto* again = &CallbackData<Again>::of(data);
              auto self = again->owner.lock();
              if (self && self->isCurrent(again->generation)) self->watchSelectedPair(again->attemptsLeft);
            });
            // Each timer fires once; the next read sets a new one if it finds no pair either.
            return G_SOURCE_REMOVE;
          },
          CallbackData<Again>::make({weak, generation, attemptsLeft - 1}), CallbackData<Again>::release);
    } else {
      // Final for this webrtcbin, since pairGeneration_ already equals generation_.
      g_message("webrtc: connected, but no selected candidate pair in the statistics");
    }
  });
}

}  // namespace quilo_webrtc
