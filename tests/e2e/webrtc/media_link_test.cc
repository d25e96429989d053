// The parent side's peer connection against the simulated child unit, through a real TLS
// broker: negotiation by the polite rule, media both ways, the child dropping its media, "bye".
#include "e2e/webrtc/media_link_fixture.h"

#ifndef QUILO_CHILD_UNIT_SIM
#error "the media link tests need the simulated child unit"
#endif

namespace quilo {
namespace {

struct Sides {
  const char* name;
  const char* parent;
  const char* child;
  std::vector<std::string> childOptions;
};

class MediaLinkSides : public MediaLink, public ::testing::WithParamInterface<Sides> {};

// Without camera or microphone (as on the test machine): as answerer when polite, with a
// receive-only offer when impolite. Video and sound of the child arrive either way.
TEST_P(MediaLinkSides, TheChildsVideoAndSoundArrive) {
  startChild(GetParam().child, GetParam().childOptions);
  link(GetParam().parent);
  ASSERT_TRUE(framesFlow());
  EXPECT_TRUE(runUntil([&] { return pc_->engineConnection()->receiveStats().audioSamplesDecoded > 0; }, 10s));
  EXPECT_EQ(remote_->videoWidth(), 640);
  EXPECT_EQ(pc_->connectionState().value(), api::PeerConnectionState::connected);
  EXPECT_TRUE(child_->saw("connected"));
}

// The child loses its media and comes back with a new connection of its own: as offerer when
// it is the impolite side, as answerer of our re-sent offer when it is the polite one.
TEST_P(MediaLinkSides, PicturesComeBackAfterTheChildDropsItsMedia) {
  startChild(GetParam().child, GetParam().childOptions);
  link(GetParam().parent);
  ASSERT_TRUE(framesFlow());
  child_->send("drop");
  ASSERT_TRUE(runUntil([&] { return child_->saw("closed"); }, 10s));
  child_->send("restore");
  const auto before = remote_->framesReceived();
  EXPECT_TRUE(framesFlow(before + 10, 40s));
  EXPECT_EQ(pc_->connectionState().value(), api::PeerConnectionState::connected);
}

// The child loses its media and comes back without a word: this side notices the silence, the
// reconnecter negotiates again, and the pictures return.
TEST_P(MediaLinkSides, TheReconnecterBringsBackASilentlyLostLink) {
  startChild(GetParam().child, GetParam().childOptions);
  link(GetParam().parent);
  ASSERT_TRUE(framesFlow());
  child_->send("drop");
  ASSERT_TRUE(runUntil([&] { return child_->saw("closed"); }, 10s));
  child_->send("restore-quiet");
  ASSERT_TRUE(runUntil([&] { return pc_->connectionState().value() != api::PeerConnectionState::connected; }, 20s));
  const auto before = remote_->framesReceived();
  EXPECT_TRUE(framesFlow(before + 10, 40s));
  EXPECT_EQ(pc_->connectionState().value(), api::PeerConnectionState::connected);
  EXPECT_GE(logs_->count("Renegotiation Needed Connection State "), 1);
}

INSTANTIATE_TEST_SUITE_P(, MediaLinkSides,
                         ::testing::Values(Sides{"ParentPolite", "a-parent", "z-child", {}},
                                           Sides{"ParentImpolite", "z-parent", "a-child", {}},
                                           Sides{"H264", "a-parent", "z-child", {"--codec", "h264"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaLink, TalkingBackMakesTheChildHearThisStation) {
  useTestSources();
  startChild("z-child");
  link("a-parent");
  ASSERT_TRUE(framesFlow());
  // Local tracks start muted: nothing reaches the child until the parent talks.
  EXPECT_FALSE(child_->saw("talkback-audio"));
  pc_->setSendingAudioEnabled(true);
  EXPECT_TRUE(runUntil([&] { return child_->saw("talkback-audio"); }, 15s));
}

// A child that sends and decodes only H264 while this station's camera is on: the station's
// picture follows the child's codec, and the link settles instead of negotiating for ever.
TEST_F(MediaLink, AnH264OnlyChildLinksWhileOurCameraIsOn) {
  useTestSources();
  startChild("z-child", {"--codec", "h264"});
  link("a-parent");
  ASSERT_TRUE(framesFlow());
  pc_->setSendingVideoEnabled(true);
  const auto before = remote_->framesReceived();
  EXPECT_TRUE(framesFlow(before + 30, 20s));
  EXPECT_EQ(pc_->connectionState().value(), api::PeerConnectionState::connected);
  EXPECT_EQ(pc_->engineConnection()->signalingState(), api::SignalingState::stable);
}

TEST_F(MediaLink, ByeFromTheChildStopsTheConnection) {
  startChild("z-child");
  link("a-parent");
  ASSERT_TRUE(framesFlow());
  child_->send("bye");
  EXPECT_TRUE(runUntil([&] { return !pc_->prepared() && !pc_->engineConnection(); }, 10s));
}

}  // namespace
}  // namespace quilo
