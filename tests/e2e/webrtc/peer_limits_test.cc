// What a remote peer can make one connection of the GStreamer engine hold or do: early
// candidates, host-name look-ups, media lines and restarts are bounded; renderers die on the
// main loop whichever thread lets them go.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>

#include "plugins/webrtc/gst/gst_engine.h"
#include "plugins/webrtc/gst/peer_limits.h"
#include "support/main_loop.h"

namespace {

namespace api = plugin_api::webrtc;
using quilo::test::runUntil;
using namespace std::chrono_literals;

// Used for offers and answers alike. Asking to receive both kinds gives each offer an audio and a
// video section even though no local track is added here.
const nlohmann::json kConstraints = {{"mandatory", {{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}}}};

// The engine answers through callbacks that run while runUntil() turns the main loop, so the
// helpers store each result in an optional and wait for it to be filled. An api::Error that
// converts to false means success.
class PeerLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = quilo_webrtc::createGstWebRtcEngine();
    api::EngineOptions options;
    options.useTestSources = true;
    options.muteRemoteAudio = true;
    engine_->setOptions(options);
  }
  void TearDown() override {
    // This includes the connections freshOffer() made only for their text.
    for (auto& pc : made_) pc->close();
  }

  api::PeerConnectionPtr make() {
    api::Error error;
    auto pc = engine_->createPeerConnection({}, &error);
    EXPECT_TRUE(pc) << error.message();
    // Holding every connection here keeps it alive until TearDown(), also when the caller drops
    // its own pointer, as the table test does with the one it passes to takeOffer().
    made_.push_back(pc);
    return pc;
  }

  // A fresh connection's offer: new ICE credentials every time.
  api::SessionDescription freshOffer() {
    // The offer is never set as this connection's local description; only its text is wanted, to
    // be played to another connection as if a peer had sent it.
    auto pc = make();
    std::optional<api::SessionDescription> offer;
    std::optional<api::Error> error;
    pc->createOffer(kConstraints, [&](const api::Error& e, const api::SessionDescription& d) {
      error = e;
      offer = d;
    });
    EXPECT_TRUE(runUntil([&] { return error.has_value(); }));
    // The substitute error "no answer" converts to true, so a callback that never came fails here
    // just as a reported error does.
    EXPECT_FALSE(error.value_or(api::Error("no answer"))) << error.value_or(api::Error("no answer")).message();
    return offer.value_or(api::SessionDescription{});
  }

  // The error setRemoteDescription gave, after answering when it succeeded.
  api::Error takeOffer(const api::PeerConnectionPtr& pc, const api::SessionDescription& offer) {
    std::optional<api::Error> result;
    pc->setRemoteDescription(offer, [&](const api::Error& e) { result = e; });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
    // A refused offer ends here without a test failure, because some callers expect the refusal
    // and check the returned error themselves.
    if (!result || *result) return result.value_or(api::Error("no answer"));
    std::optional<api::Error> answerError;
    // Answering brings the connection back to the stable state, so the next offer it is given
    // counts as a new negotiation. answerError is filled either by a failed createAnswer or by the
    // end of setLocalDescription, so the wait below covers both steps.
    pc->createAnswer(kConstraints, [&](const api::Error& e, const api::SessionDescription& answer) {
      if (e) {
        answerError = api::Error("createAnswer: " + e.message());
        return;
      }
      pc->setLocalDescription(answer, [&](const api::Error& e) { answerError = e; });
    });
    EXPECT_TRUE(runUntil([&] { return answerError.has_value(); }));
    EXPECT_FALSE(answerError.value_or(api::Error("no answer")))
        << answerError.value_or(api::Error("no answer")).message();
    return {};
  }

  std::shared_ptr<api::WebRtcEngine> engine_;
  std::vector<api::PeerConnectionPtr> made_;
};

// No remote description is ever set, so each candidate can only be stored or refused. Of the 150,
// the first 100 fill the store and the remaining 50 come back with an error.
TEST_F(PeerLimits, AtMostAHundredCandidatesAreKeptBeforeTheRemoteDescription) {
  auto pc = make();
  int accepted = 0, refused = 0;
  for (int i = 0; i < 150; ++i) {
    // Foundation and port differ in each line, with ports from 40000 to 40149, so none can be
    // taken for a repetition of an earlier one.
    const std::string line =
        "candidate:" + std::to_string(i) + " 1 udp 2122260223 127.0.0.1 " + std::to_string(40000 + i) + " typ host";
    pc->addCandidate({line, std::string("0"), 0}, [&](const api::Error& e) { (e ? refused : accepted)++; });
  }
  ASSERT_TRUE(runUntil([&] { return accepted + refused == 150; }));
  EXPECT_EQ(accepted, 100);
  EXPECT_EQ(refused, 50);
}

TEST_F(PeerLimits, OnlyOneAudioAndOneVideoLineAreTaken) {
  const auto offer = freshOffer();
  const auto video = offer.sdp.find("m=video");
  ASSERT_NE(video, std::string::npos);
  // Reaching to the end of the text, this is one whole media section only because nothing follows
  // the video.
  const std::string section = offer.sdp.substr(video);  // video is the last section of our offers
  struct Case {
    std::string name;
    std::string sdp;
    bool taken;
  };
  const Case cases[] = {
      {"as negotiated", offer.sdp, true},
      {"a second video line", offer.sdp + section, false},
      {"a thousand video lines",
       [&] {
         std::string sdp = offer.sdp;
         // The offer already has one video line, so the result carries 1001.
         for (int i = 0; i < 1000; ++i) sdp += section;
         return sdp;
       }(),
       false},
      {"an application line", offer.sdp + "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n",
       false},
  };
  for (const auto& test : cases) {
    // Each case gets a connection of its own, so a refusal or an earlier negotiation cannot colour
    // the next result.
    const auto error = takeOffer(make(), {"offer", test.sdp});
    EXPECT_EQ(!error, test.taken) << test.name << ": " << error.message();
  }
}

TEST_F(PeerLimits, APeerRestartingWithNewCredentialsIsTakenAtMostOnceEveryTwoSeconds) {
  auto receiver = make();
  ASSERT_FALSE(takeOffer(receiver, freshOffer()));
  // Both offers are made beforehand, so the time it takes to create them does not fall between the
  // two restarts and use up the two seconds.
  const auto second = freshOffer(), third = freshOffer();
  std::optional<api::Error> secondTaken, thirdTaken;
  // The third comes as soon as the second is in place, well within two seconds.
  receiver->setRemoteDescription(second, [&](const api::Error& e) {
    secondTaken = e;
    // Called from inside the second's callback, so the third follows with no turn of the test's
    // own wait in between.
    receiver->setRemoteDescription(third, [&](const api::Error& e) { thirdTaken = e; });
  });
  ASSERT_TRUE(runUntil([&] { return secondTaken && thirdTaken; }));
  EXPECT_FALSE(*secondTaken) << "the first restart is taken: " << secondTaken->message();
  EXPECT_NE(thirdTaken->message().find("restarts too often"), std::string::npos) << thirdTaken->message();
}

TEST(PeerLimitPieces, RebuildsAreSpacedByTwoSeconds) {
  quilo_webrtc::RebuildLimiter limiter;
  // The limiter is handed its times, so the test steps through nine seconds without waiting.
  const auto t0 = quilo_webrtc::RebuildLimiter::Clock::now();
  struct Step {
    std::chrono::milliseconds at;
    bool allowed;
  };
  for (const auto& step : {Step{0ms, true}, Step{1ms, false}, Step{1999ms, false}, Step{2000ms, true},
                           Step{3000ms, false}, Step{9000ms, true}})
    EXPECT_EQ(limiter.allow(t0 + step.at), step.allowed) << step.at.count();
}

TEST(PeerLimitPieces, FourLookUpsRunAtOnceAndTheRestWaitWithinABound) {
  quilo_webrtc::LookupSlots slots;
  std::vector<std::function<void()>> finishers;
  // A started job only stores its finisher and stays running until the test calls it, so the size
  // of finishers is the number of jobs ever started.
  auto job = [&](std::function<void()> done) { finishers.push_back(std::move(done)); };
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(slots.submit(job));
  EXPECT_EQ(finishers.size(), 4u);
  EXPECT_EQ(slots.waiting(), 6u);
  // Finishing one job frees a slot that the next waiting one takes at once: four still run, the
  // queue falls from six to five, and a fifth finisher appears. If the repeated call freed a slot
  // too, only four would be waiting.
  finishers[0]();
  finishers[0]();  // a second call changes nothing
  EXPECT_EQ(slots.running(), 4u);
  EXPECT_EQ(slots.waiting(), 5u);
  EXPECT_EQ(finishers.size(), 5u) << "the next one started";
  while (slots.waiting() < quilo_webrtc::kMaxQueuedLookups) EXPECT_TRUE(slots.submit(job));
  EXPECT_FALSE(slots.submit(job)) << "past the bound, look-ups are dropped";
}

TEST(RendererLifetime, TheLastReferenceLetGoOnAMediaThreadDestroysTheRendererOnTheMainLoop) {
  auto engine = quilo_webrtc::createGstWebRtcEngine();
  auto renderer = engine->createVideoRenderer();
  // The test's own reference keeps the widget valid after the renderer is gone, so its signal
  // handlers can still be looked up.
  GtkWidget* widget = GTK_WIDGET(g_object_ref(renderer->widget()));
  const guint draw = g_signal_lookup("draw", GTK_TYPE_WIDGET);
  // The renderer's "draw" handler stands for the renderer itself: it is connected while the
  // renderer lives and goes when the renderer is destroyed.
  auto drawHandled = [&] {
    return g_signal_handler_find(widget, G_SIGNAL_MATCH_ID, draw, 0, nullptr, nullptr, nullptr) != 0;
  };
  ASSERT_TRUE(drawHandled());
  // Moving the pointer into the thread leaves the test without a reference, so the reset there
  // lets go of the last one.
  std::thread media([held = std::move(renderer)]() mutable { held.reset(); });
  media.join();
  // The main loop has not turned since the thread began, so a destruction handed over to it cannot
  // have happened yet. Only the wait on the next line lets it run.
  EXPECT_TRUE(drawHandled()) << "the media thread destroyed the renderer while the main loop may draw it";
  EXPECT_TRUE(runUntil([&] { return !drawHandled(); })) << "the main loop destroys it";
  g_object_unref(widget);
}

}  // namespace
