// Two connections of the GStreamer engine in one process, wired to each other directly:
// negotiation, candidates and media both ways without any broker in between.
#include <gtest/gtest.h>

#include "plugins/webrtc/gst/gst_engine.h"
#include "support/main_loop.h"

namespace {

namespace api = plugin_api::webrtc;
using quilo::test::runUntil;

// Runs two peer connections against each other, with test sources in place of devices. A test
// creates both sides, wires each one's candidates to the other, captures media and then
// negotiates, in that order, so that handlers and tracks are in place before the offer is made.
// Engine callbacks write into the two sides held by the fixture, and runUntil waits until a
// condition on that state or on the receive statistics holds. These constraints ask for audio and
// video even from a side that sends nothing.
const nlohmann::json kConstraints = {{"mandatory", {{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}}},
                                     {"optional", nlohmann::json::array()}};

// One end of the link. The handlers set by wire() append to tracks and states through a pointer to
// this object, so it must stay at its address while they are installed.
struct Side {
  api::PeerConnectionPtr pc;
  api::StreamPtr local;
  std::vector<api::TrackEvent> tracks;
  std::vector<api::PeerConnectionState> states;
};

class EngineLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = quilo_webrtc::createGstWebRtcEngine();
    api::EngineOptions options;
    options.useTestSources = true;
    options.muteRemoteAudio = true;
    engine_->setOptions(options);
  }

  Side make(Side* peer) {
    Side side;
    api::Error error;
    side.pc = engine_->createPeerConnection({}, &error);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(side.pc) << error.message();
    return side;
  }

  // Call it after both sides have their connection. The handlers look up target->pc when a
  // candidate arrives, so a connection replaced later in the same Side is the one that receives
  // it.
  void wire(Side& a, Side& b) {
    auto link = [](Side& from, Side& to) {
      api::PeerConnection::Handlers h;
      auto* target = &to;
      auto* self = &from;
      h.onIceCandidate = [target](const api::IceCandidate& c) { target->pc->addCandidate(c, nullptr); };
      h.onTrack = [self](const api::TrackEvent& e) { self->tracks.push_back(e); };
      h.onConnectionState = [self](api::PeerConnectionState s) { self->states.push_back(s); };
      from.pc->setHandlers(h);
    };
    link(a, b);
    link(b, a);
  }

  // Fills side.local and adds its tracks to the connection. Run it before negotiate(), so that the
  // description created there covers these tracks.
  void capture(Side& side, bool audio, bool video) {
    // Empty means the callback has not run yet; a success is stored too, as an Error that tests
    // false, and that ends the wait.
    std::optional<api::Error> error;
    nlohmann::json c = {{"audio", audio}, {"video", video}};
    engine_->getUserMedia(c, [&](const api::Error& e, api::StreamPtr s) {
      side.local = s;
      error = e;
    });
    ASSERT_TRUE(runUntil([&] { return error.has_value(); }));
    ASSERT_FALSE(*error) << error->message();
    for (auto& t : side.local->getTracks()) side.pc->addTrack(t, side.local);
  }

  // offerer -> answerer, every step checked. A step that fails ends the chain and the wait; the
  // check comes after the loop, where a failure ends the test.
  void negotiate(Side& offerer, Side& answerer) {
    bool done = false;
    std::string failed;
    // Returns true when the step succeeded. An Error tests true on failure, and the first failure
    // is kept with its step name.
    auto ok = [&failed](const char* step, const api::Error& e) {
      if (e && failed.empty()) failed = std::string(step) + ": " + e.message();
      return !e;
    };
    offerer.pc->createOffer(kConstraints, [&](const api::Error& e, const api::SessionDescription& offer) {
      if (!ok("createOffer", e)) return;
      // The offer is captured by copy, since the reference handed to the callback need not outlive
      // that call. The answer below is treated the same way.
      offerer.pc->setLocalDescription(offer, [&, offer](const api::Error& e) {
        if (!ok("offerer setLocalDescription", e)) return;
        answerer.pc->setRemoteDescription(offer, [&](const api::Error& e) {
          if (!ok("answerer setRemoteDescription", e)) return;
          answerer.pc->createAnswer(kConstraints, [&](const api::Error& e, const api::SessionDescription& answer) {
            if (!ok("createAnswer", e)) return;
            answerer.pc->setLocalDescription(answer, [&, answer](const api::Error& e) {
              if (!ok("answerer setLocalDescription", e)) return;
              offerer.pc->setRemoteDescription(
                  answer, [&](const api::Error& e) { done = ok("offerer setRemoteDescription", e); });
            });
          });
        });
      });
    });
    const bool ended = runUntil([&] { return done || !failed.empty(); }, std::chrono::seconds(10));
    // Checked before the timeout, so a failed step is reported by name; an empty text with ended
    // false means that no step answered in time.
    ASSERT_EQ(failed, "");
    ASSERT_TRUE(ended);
  }

  void TearDown() override {
    for (Side* s : {&a_, &b_}) {
      // Handlers go first: they point into the two sides, and closing may still raise events. The
      // null checks cover a test that made just one side or stopped early.
      if (s->pc) s->pc->setHandlers({});
      if (s->pc) s->pc->close();
      if (s->local) s->local->dispose();
    }
  }

  std::shared_ptr<api::WebRtcEngine> engine_;
  Side a_, b_;
};

// Only the first side captures; the second adds no tracks and must still decode both kinds.
TEST_F(EngineLoopback, SenderOffersAndAReceiveOnlyAnswererDecodesVideoAndAudio) {
  a_ = make(&b_);
  b_ = make(&a_);
  wire(a_, b_);
  capture(a_, true, true);
  negotiate(a_, b_);
  ASSERT_TRUE(runUntil(
      [&] {
        auto s = b_.pc->receiveStats();
        return s.videoFramesDecoded > 0 && s.audioSamplesDecoded > 0;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(b_.pc->receiveStats().frameWidth, 640);
  EXPECT_FALSE(b_.tracks.empty());
  EXPECT_EQ(a_.pc->connectionState(), api::PeerConnectionState::connected);
}

// The roles are turned round: the offerer has no tracks, and its constraints alone make room for
// the answerer's media.
TEST_F(EngineLoopback, ReceiveOnlyOffererGetsTheAnswerersMediaAndMutedTracksSendNothingUntilEnabled) {
  a_ = make(&b_);
  b_ = make(&a_);
  wire(a_, b_);
  capture(b_, true, true);
  // Video gets true and audio false, before negotiation, so no sound can slip out ahead of the
  // check.
  for (auto& t : b_.local->getTracks()) t->setEnabled(t->kind() == "video");
  negotiate(a_, b_);
  ASSERT_TRUE(runUntil([&] { return a_.pc->receiveStats().videoFramesDecoded > 0; }, std::chrono::seconds(20)));
  // Read once pictures have been decoded: the link is known to work by then, so a zero count comes
  // from the muted track and not from a slow start.
  EXPECT_EQ(a_.pc->receiveStats().audioSamplesDecoded, 0u);
  for (auto& t : b_.local->getAudioTracks()) t->setEnabled(true);
  EXPECT_TRUE(runUntil([&] { return a_.pc->receiveStats().audioSamplesDecoded > 0; }, std::chrono::seconds(10)));
}

}  // namespace

namespace {

// A phone that lost its connection comes back as a new connection with new ICE credentials and
// offers again: the same receiving connection takes it and the pictures flow again.
TEST_F(EngineLoopback, AnOfferFromARestartedPeerIsTakenByTheSameConnection) {
  a_ = make(&b_);
  b_ = make(&a_);
  wire(a_, b_);
  capture(a_, false, true);
  negotiate(a_, b_);
  ASSERT_TRUE(runUntil([&] { return b_.pc->receiveStats().videoFramesDecoded > 0; }, std::chrono::seconds(20)));
  const auto tracksBefore = b_.tracks.size();

  // Detached before closing, so late events of the old connection do not land in the side that the
  // new one takes over.
  a_.pc->setHandlers({});
  a_.pc->close();
  Side restarted = make(&b_);
  // Only the connection is swapped. The second side's handlers point at this Side, so their
  // candidates now go to the new connection.
  a_.pc = restarted.pc;
  wire(a_, b_);
  capture(a_, false, true);
  negotiate(a_, b_);
  ASSERT_TRUE(runUntil([&] { return b_.tracks.size() > tracksBefore; }, std::chrono::seconds(20)));
  // The baseline is taken after the new track appears. With 40 frames decoded by then, the test
  // waits for at least 46, which shows a running stream and not a single late picture.
  const auto framesAfterRestart = b_.pc->receiveStats().videoFramesDecoded;
  EXPECT_TRUE(runUntil([&] { return b_.pc->receiveStats().videoFramesDecoded > framesAfterRestart + 5; },
                       std::chrono::seconds(20)));
}

}  // namespace

namespace {

// Every candidate of the offerer reaches the answerer before its remote description: they are
// kept and applied with it, so the link still comes up.
TEST_F(EngineLoopback, CandidatesGivenBeforeTheRemoteDescriptionAreKept) {
  a_ = make(&b_);
  b_ = make(&a_);
  wire(a_, b_);
  std::vector<api::IceCandidate> held;
  bool gathered = false;
  api::PeerConnection::Handlers h;
  h.onIceCandidate = [&](const api::IceCandidate& c) { held.push_back(c); };
  h.onIceGatheringState = [&](api::IceGatheringState s) { gathered = s == api::IceGatheringState::complete; };
  // Replaces the handlers from wire(), so candidates are collected here instead of being
  // delivered.
  a_.pc->setHandlers(h);
  // The answerer's candidates go nowhere: only the early ones can bring the link up.
  b_.pc->setHandlers({});
  capture(a_, false, true);

  std::optional<api::SessionDescription> offer;
  api::Error failed;
  a_.pc->createOffer(kConstraints, [&](const api::Error& e, const api::SessionDescription& d) {
    // Assigns and tests in one step: the error is kept for the wait below, and a failure ends the
    // chain.
    if ((failed = e)) return;
    a_.pc->setLocalDescription(d, [&, d](const api::Error& e) {
      if (!(failed = e)) offer = d;
    });
  });
  const bool offered =
      runUntil([&] { return (offer && gathered) || static_cast<bool>(failed); }, std::chrono::seconds(20));
  ASSERT_FALSE(failed) << failed.message();
  ASSERT_TRUE(offered);
  ASSERT_FALSE(held.empty());
  for (auto& c : held) b_.pc->addCandidate(c, nullptr);

  bool answered = false;
  b_.pc->setRemoteDescription(*offer, [&](const api::Error& e) {
    if ((failed = e)) return;
    b_.pc->createAnswer(kConstraints, [&](const api::Error& e, const api::SessionDescription& answer) {
      if ((failed = e)) return;
      b_.pc->setLocalDescription(answer, [&, answer](const api::Error&) {
        a_.pc->setRemoteDescription(answer, [&](const api::Error& e) { answered = !(failed = e); });
      });
    });
  });
  const bool ended = runUntil([&] { return answered || static_cast<bool>(failed); });
  ASSERT_FALSE(failed) << failed.message();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(runUntil([&] { return b_.pc->receiveStats().videoFramesDecoded > 0; }, std::chrono::seconds(20)));
}

}  // namespace

namespace {

// Closing while webrtcbin still works on a request: the caller hears back either way.
TEST_F(EngineLoopback, ARequestPendingWhenTheConnectionClosesIsAnswered) {
  a_ = make(&b_);
  capture(a_, true, true);
  int answered = 0;
  // Counts calls instead of setting a flag, so the check below asks for exactly one answer at that
  // moment.
  a_.pc->createOffer(kConstraints, [&](const api::Error&, const api::SessionDescription&) { ++answered; });
  // Closed without running the main loop in between, so the request has had no turn of the loop to
  // deliver its answer.
  a_.pc->close();
  EXPECT_TRUE(runUntil([&] { return answered == 1; }));
  bool refused = false;
  // A request made after the close must also be called back, this time with an error.
  a_.pc->setRemoteDescription({"offer", "v=0"}, [&](const api::Error& e) { refused = bool(e); });
  EXPECT_TRUE(runUntil([&] { return refused; }));
}

}  // namespace
