// Interop with the engine of the phones: a child unit page in headless Chromium (libwebrtc)
// against our parent side, through the broker's TLS WebSocket listener.
#include "e2e/webrtc/media_link_fixture.h"
#include "e2e/webrtc/media_link_relay_fixture.h"

namespace quilo {
namespace {

struct BrowserCase {
  const char* name;
  const char* parent;
  const char* child;
  const char* codec;
};

class BrowserChild : public MediaLink, public ::testing::WithParamInterface<BrowserCase> {
 protected:
  void startPage() { startBrowserChild(GetParam().child, {"--codec", GetParam().codec}); }
};

TEST_P(BrowserChild, TheBrowsersVideoAndSoundArrive) {
  startPage();
  link(GetParam().parent);
  ASSERT_TRUE(framesFlow(0, 60s));
  EXPECT_TRUE(runUntil([&] { return pc_->engineConnection()->receiveStats().audioSamplesDecoded > 0; }, 20s));
  EXPECT_GT(remote_->videoWidth(), 0);
  EXPECT_EQ(pc_->connectionState().value(), api::PeerConnectionState::connected);
}

// A reload drops the page's connection without a word; the reconnecter negotiates again with
// the new page and the video comes back.
TEST_P(BrowserChild, AfterAReloadTheReconnecterBringsTheVideoBack) {
  startPage();
  link(GetParam().parent);
  ASSERT_TRUE(framesFlow(0, 60s));
  const auto readyBefore = child_->count("ready");
  child_->send("drop");
  ASSERT_TRUE(runUntil([&] { return child_->count("ready") > readyBefore; }, 60s));
  const auto before = remote_->framesReceived();
  EXPECT_TRUE(framesFlow(before + 10, 60s));
  EXPECT_EQ(pc_->connectionState().value(), api::PeerConnectionState::connected);
}

// VP8-only and H264-only offers come from the browser when it is the impolite side.
INSTANTIATE_TEST_SUITE_P(, BrowserChild,
                         ::testing::Values(BrowserCase{"ParentPoliteVp8Offer", "a-parent", "z-child", "vp8"},
                                           BrowserCase{"ParentPoliteH264Offer", "a-parent", "z-child", "h264"},
                                           BrowserCase{"ParentImpolite", "z-parent", "a-child", "vp8"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaLink, TheBrowserHearsOurTalkBack) {
  useTestSources();
  startBrowserChild("z-child");
  link("a-parent");
  ASSERT_TRUE(framesFlow(0, 60s));
  EXPECT_FALSE(child_->saw("talkback-audio"));
  pc_->setSendingAudioEnabled(true);
  EXPECT_TRUE(runUntil([&] { return child_->saw("talkback-audio"); }, 20s));
}

// The browser allows no path but the relay (as a phone behind a strict NAT would); this side
// takes the relay from the server settings.
TEST_F(MediaLinkRelay, TheBrowsersVideoArrivesThroughTheRelay) {
  auto relays = relaysFromServerSettings();
  startBrowserChild("z-child", relayOnlyChild());
  link("a-parent", relays);
  ASSERT_TRUE(framesFlow(0, 60s));
  const auto pair = selectedPair();
  ASSERT_TRUE(pair) << "the engine read no selected candidate pair";
  EXPECT_EQ(pair->remote.type, "relay");
}

}  // namespace
}  // namespace quilo
