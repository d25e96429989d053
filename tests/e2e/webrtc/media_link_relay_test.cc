// The simulated child unit allows no path but the relay; this side takes the relay from the
// server settings, and the pictures and sound still arrive, over a relayed candidate pair.
#include "e2e/webrtc/media_link_relay_fixture.h"

#ifndef QUILO_CHILD_UNIT_SIM
#error "the media link tests need the simulated child unit"
#endif

namespace quilo {
namespace {

TEST_F(MediaLinkRelay, TheChildsVideoAndSoundArriveThroughTheRelay) {
  const auto relays = relaysFromServerSettings();
  ASSERT_EQ(relays.size(), 2u);
  startChild("z-child", relayOnlyChild());
  link("a-parent", relays);
  ASSERT_TRUE(framesFlow());
  EXPECT_TRUE(runUntil([&] { return pc_->engineConnection()->receiveStats().audioSamplesDecoded > 0; }, 10s));
  const auto pair = selectedPair();
  ASSERT_TRUE(pair) << "the engine read no selected candidate pair";
  // The child gathers relay candidates only: the pair's far end is its allocation on our relay.
  EXPECT_EQ(pair->remote.type, "relay");
  EXPECT_EQ(pair->remote.address, "127.0.0.1");
  EXPECT_TRUE(child_->saw("connected"));
}

}  // namespace
}  // namespace quilo
