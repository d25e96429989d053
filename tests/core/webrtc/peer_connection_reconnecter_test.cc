/*
 * Checks the timer that asks for a new negotiation while a peer link is not up. The ICE state
 * starts or cancels the timer; when it expires, the connection state decides whether the action
 * runs and the timer starts again. Time passes for real on the GLib main loop, so the tests run
 * that loop with runUntil() to wait.
 */
#include "core/webrtc/peer_connection_reconnecter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/main_loop.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;
using plugin_api::webrtc::IceConnectionState;
using plugin_api::webrtc::PeerConnectionState;
using test::runUntil;

// Short, since the longest case waits for four renegotiations, about 160 ms.
constexpr auto kInterval = 40ms;

// The observables are declared before the reconnecter and so outlive it, as members are destroyed
// in reverse order.
struct Fixture {
  Observable<IceConnectionState> ice{IceConnectionState::newState};
  Observable<PeerConnectionState> connection{PeerConnectionState::newState};
  PeerConnectionReconnecter reconnecter{kInterval};
  std::vector<gint64> actions;  // monotonic times of the renegotiations, microseconds

  Fixture() {
    reconnecter.configure(ice, connection, [this] { actions.push_back(g_get_monotonic_time()); });
  }
};

TEST(PeerConnectionReconnecter, IceStatesStartOrCancelTheTimer) {
  const std::pair<IceConnectionState, bool> cases[] = {
      {IceConnectionState::newState, true},   {IceConnectionState::checking, true},
      {IceConnectionState::failed, true},     {IceConnectionState::disconnected, true},
      {IceConnectionState::count, true},      {IceConnectionState::completed, false},
      {IceConnectionState::connected, false}, {IceConnectionState::closed, false},
  };
  Fixture f;
  EXPECT_TRUE(f.reconnecter.timerPending());  // the replayed initial "new"
  for (const auto& [state, pending] : cases) {
    SCOPED_TRACE(plugin_api::webrtc::name(state));
    // Puts a timer in place first, so that "not pending" proves a cancel and not a timer that
    // never started.
    f.ice.set(IceConnectionState::checking);
    f.ice.set(state);
    EXPECT_EQ(f.reconnecter.timerPending(), pending);
  }
}

TEST(PeerConnectionReconnecter, ChecksOnExpiry) {
  struct Case {
    const char* name;
    std::vector<IceConnectionState> ice;
    PeerConnectionState connection;
    std::size_t actions;  // renegotiations to wait for
    bool pendingAfter;
  };
  const Case cases[] = {
      // Restarting replaces the pending timer: renegotiations come one interval apart.
      {"new then checking", {IceConnectionState::checking}, PeerConnectionState::connecting, 2, true},
      // The link still counts as connected: the check stops without renegotiating.
      {"disconnected while connected", {IceConnectionState::disconnected}, PeerConnectionState::connected, 0, false},
      // No limit and no backoff.
      {"never connects",
       {IceConnectionState::checking, IceConnectionState::failed},
       PeerConnectionState::failed,
       4,
       true},
      {"closed", {IceConnectionState::failed}, PeerConnectionState::closed, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Set before the ICE states, so the value is in place when the timer expires.
    f.connection.set(c.connection);
    const gint64 started = g_get_monotonic_time();
    for (auto state : c.ice) f.ice.set(state);
    ASSERT_TRUE(f.reconnecter.timerPending());
    // Both conditions are needed: where no action is expected the count is met at once, and it is
    // the timer's state that makes the loop run until expiry.
    ASSERT_TRUE(
        runUntil([&] { return f.actions.size() >= c.actions && f.reconnecter.timerPending() == c.pendingAfter; }));
    EXPECT_EQ(f.actions.size(), c.actions);
    const gint64 interval = std::chrono::duration_cast<std::chrono::microseconds>(kInterval).count();
    gint64 previous = started;
    for (auto at : f.actions) {
      // With 40 ms the distance must be at least 39,000 microseconds. The first one is measured
      // from before the ICE changes, which start the timer anew.
      EXPECT_GE(at - previous, interval - 1000);  // timers fire at whole milliseconds
      previous = at;
    }
  }
}

TEST(PeerConnectionReconnecter, DestroyedWithAPendingTimerNeverFires) {
  int actions = 0;
  {
    // Starts in checking: configure() replays the current state, so the timer runs without a
    // further change.
    Observable<IceConnectionState> ice{IceConnectionState::checking};
    Observable<PeerConnectionState> connection{PeerConnectionState::newState};
    PeerConnectionReconnecter reconnecter{1ms};
    reconnecter.configure(ice, connection, [&] { ++actions; });
    ASSERT_TRUE(reconnecter.timerPending());
  }
  // A freed reconnecter's timer would crash or count here.
  bool ticked = false;
  // Waits 20 ms, well past the 1 ms interval, so a timer left behind would have had its turn
  // before the check.
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        // Runs once: the callback writes to a local variable of this test and must not fire again
        // after it.
        return G_SOURCE_REMOVE;
      },
      &ticked);
  ASSERT_TRUE(runUntil([&] { return ticked; }));
  EXPECT_EQ(actions, 0);
}

}  // namespace
}  // namespace quilo
