/*
 * Runs a peer connection against a fake WebRTC engine and a fake MQTT provider. Signalling
 * messages go in through deliver(), engine events are fired on pc(), and the results are read from
 * what the fakes recorded. Tests create connections with make(), which returns after preparation,
 * and use settle() or runUntil() before they check work that finishes on the main loop. Comparing
 * the two device ids makes one side polite, and much depends on it: the impolite side sends
 * offers, the polite side sends an empty description to ask for one.
 */
#include "core/webrtc/peer_connection.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/mqtt/mqtt_test_support.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "support/fake_webrtc_engine.h"
#include "support/main_loop.h"

namespace quilo {
namespace {

namespace wr = plugin_api::webrtc;
using nlohmann::json;
using test::FakeMqttProvider;
using test::FakePeerConnection;
using test::FakeRenderer;
using test::FakeWebRtcEngine;
using test::LogRecorder;
using test::runUntil;

// Sorts between the two station ids below, so a test picks its role by the own id it passes to
// make().
constexpr const char* kPeer = "m-child";
constexpr const char* kPolite = "a-station";    // sorts before the peer
constexpr const char* kImpolite = "z-station";  // sorts after the peer

// A published message taken apart for comparison.
struct Sent {
  std::string topic;
  std::string sender;
  std::string subtype;
  json data;  // null without payload
};

class PeerConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs = LogRecorder::install();
    // PeerConnection::make() takes no engine, so the fake has to be in place before a connection
    // is created.
    setWebRtcEngineOverride(engine);
    // The messenger refuses to publish unless connected, and the first description leaves during
    // or right after preparation.
    provider->state.set(MqttConnectionState::connected);
    MqttSettings settings;
    // Stays the same in tests that create a polite connection; the sender of the messages is the
    // own id given to make(), not this one.
    settings.deviceId = kImpolite;
    settings.groupId = "g1";
    settings.subjectId = "s1";
    settings.role = DeviceRole::master;
    messenger = Messenger::make(settings, provider);
  }

  void TearDown() override {
    // A test may have stopped its connection already, so stop() has to bear a second call.
    for (auto& connection : made) connection->stop();
    // Lets queued callbacks finish while the fake engine and the log recorder are still in place;
    // the order of these four steps matters.
    runUntil([] { return test::fake_webrtc::pendingCallbacks() == 0 && !g_main_context_pending(nullptr); });
    setWebRtcEngineOverride(nullptr);
    LogRecorder::uninstall();
  }

  // A connection whose preparation has finished.
  std::shared_ptr<PeerConnection> make(const std::string& own, std::vector<IceServer> servers = {}) {
    auto connection = PeerConnection::make(messenger, std::move(servers), own, kPeer, local, remote);
    // Remembered for TearDown, which also keeps the connection alive after the test drops its own
    // pointer.
    made.push_back(connection);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(runUntil([&] { return connection->prepared(); }));
    return connection;
  }

  // Lets every pending engine callback and resumption run.
  void settle() {
    // Both have to be idle at the same moment, as an engine callback can queue main loop work and
    // that work can start new callbacks.
    EXPECT_TRUE(
        runUntil([] { return test::fake_webrtc::pendingCallbacks() == 0 && !g_main_context_pending(nullptr); }));
  }

  // Parses anew at each call, so the result is a snapshot: call it again after more messages were
  // sent.
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& p : provider->published) {
      auto received = parseEnvelope(p.text);
      out.push_back({p.topic, received.envelope.sender, received.envelope.subtype,
                     received.data ? *received.data : json(nullptr)});
    }
    return out;
  }
  std::vector<Sent> sentOf(const std::string& subtype) const {
    std::vector<Sent> out;
    for (auto& s : sent()) {
      if (s.subtype == subtype) out.push_back(s);
    }
    return out;
  }

  // Hands the message straight to the connection, past the provider and the messenger, so topics
  // play no part. Without other arguments it comes from the peer and has no payload.
  static void deliver(PeerConnection& connection, RtcMessageSubtype subtype, json data = nullptr,
                      const std::string& sender = kPeer) {
    connection.messageReceived(
        RtcMessage(subtype, sender, std::chrono::system_clock::now(), std::nullopt, std::move(data)));
  }
  // Payload of a description. Its type is in capitals, "OFFER" or "ANSWER", while the engine's
  // descriptions use lower case.
  static json sdp(const std::string& type, const std::string& description) {
    return {{"type", type}, {"description", description}};
  }

  // Needs an engine connection, so it must not be used where its creation was made to fail.
  FakePeerConnection& pc() { return *engine->connection(); }

  std::shared_ptr<LogRecorder> logs;
  std::shared_ptr<FakeWebRtcEngine> engine = std::make_shared<FakeWebRtcEngine>();
  std::shared_ptr<FakeMqttProvider> provider = std::make_shared<FakeMqttProvider>();
  std::shared_ptr<Messenger> messenger;
  std::shared_ptr<FakeRenderer> local = std::make_shared<FakeRenderer>();
  std::shared_ptr<FakeRenderer> remote = std::make_shared<FakeRenderer>();
  std::vector<std::shared_ptr<PeerConnection>> made;
};

TEST_F(PeerConnectionTest, FirstMessageDependsOnWhichSideIsPolite) {
  struct Case {
    std::string own;
    bool polite;
  };
  // Plain character codes: upper case sorts before lower case.
  const Case cases[] = {{kPolite, true}, {kImpolite, false}, {"Zebra", true}};
  // By character code "Z" is 90 and "m" is 109, so "Zebra" sorts before "m-child" and is polite,
  // as "a-station" is; "z-station" sorts after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own);
    // The provider is shared by all rounds, and the check below expects exactly one message.
    provider->published.clear();
    auto connection = make(c.own);
    EXPECT_EQ(connection->isPolite(), c.polite);
    settle();
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].topic, std::string("quilo3/g1/rtc/") + kPeer);
    EXPECT_EQ(messages[0].sender, c.own);
    EXPECT_EQ(messages[0].subtype, "sdp");
    // The polite side sends an SDP message without payload and sets no local description; the
    // other side sets its offer locally and sends it.
    if (c.polite) {
      EXPECT_TRUE(messages[0].data.is_null());
      EXPECT_TRUE(pc().localSet.empty());
    } else {
      EXPECT_EQ(messages[0].data, sdp("OFFER", "v=0 fake-offer"));
      ASSERT_EQ(pc().localSet.size(), 1u);
      EXPECT_EQ(pc().localSet[0].type, "offer");
    }
    // Ends this round's connection before the next one is created on the same engine.
    connection->stop();
  }
}

TEST_F(PeerConnectionTest, PreparationConfiguresCapturesMutedAndOffersWithTheGivenConstraints) {
  std::vector<IceServer> servers;
  // Eight servers go in and six come out: host6 and host7 are cut off. The first has no password,
  // which becomes an empty credential.
  for (int i = 0; i < 8; ++i) {
    servers.push_back({"stun:host" + std::to_string(i), "user" + std::to_string(i),
                       i == 0 ? std::nullopt : std::optional<std::string>("pw")});
  }
  auto connection = make(kImpolite, servers);

  ASSERT_EQ(engine->configurations.size(), 1u);
  const auto& configuration = engine->configurations[0];
  EXPECT_EQ(configuration.sdpSemantics, "unified-plan");
  ASSERT_EQ(configuration.iceServers.size(), 6u);
  EXPECT_EQ(configuration.iceServers[0].urls, "stun:host0");
  EXPECT_EQ(configuration.iceServers[0].username, "user0");
  EXPECT_EQ(configuration.iceServers[0].credential, "");
  EXPECT_EQ(configuration.iceServers[5].urls, "stun:host5");
  EXPECT_EQ(configuration.iceServers[5].credential, "pw");

  const auto camera = json::parse(R"({"audio": false, "video": {"mandatory": {"minWidth": "640",
      "minHeight": "360", "minFrameRate": "30"}, "facingMode": "user", "optional": []}})");
  const auto microphone = json::parse(R"({"audio": true, "video": false})");
  // Camera and microphone are asked for in two requests, the camera first, each with the other
  // kind switched off.
  EXPECT_EQ(engine->mediaRequests, (std::vector<json>{camera, microphone}));
  const auto constraints =
      json::parse(R"({"mandatory": {"OfferToReceiveAudio": true, "OfferToReceiveVideo": true}, "optional": []})");
  EXPECT_EQ(pc().offerConstraints, std::vector<json>{constraints});

  // One local stream with both tracks, each added once and muted; the camera shows locally.
  ASSERT_EQ(pc().addedTracks.size(), 2u);
  // Other tests rely on this order when they pick the video track at 0 and the audio track at 1.
  EXPECT_EQ(pc().addedTracks[0]->kind(), "video");
  EXPECT_EQ(pc().addedTracks[1]->kind(), "audio");
  for (const auto& track : pc().addedTracks) EXPECT_FALSE(track->enabled());
  EXPECT_EQ(connection->localStream()->getTracks().size(), 2u);
  // Compares pointers: the local renderer shows the very stream the connection holds.
  EXPECT_EQ(local->src, connection->localStream());
  EXPECT_EQ(local->initialized, 1);
  EXPECT_EQ(remote->initialized, 1);
  // The handler is set while the connection runs; the test of "bye" checks that it is gone
  // afterwards.
  EXPECT_TRUE(engine->deviceChange != nullptr);
}

TEST_F(PeerConnectionTest, TalkingBackEnablesTheMutedTracks) {
  auto connection = make(kImpolite);
  // at() throws if capture added no track, where an index would read past the end.
  const auto video = pc().addedTracks.at(0);
  const auto audio = pc().addedTracks.at(1);

  // Each switch touches the track of its own kind and leaves the other as it was.
  connection->setSendingAudioEnabled(true);
  EXPECT_TRUE(audio->enabled());
  EXPECT_FALSE(video->enabled());

  connection->setSendingVideoEnabled(true);
  connection->setSendingAudioEnabled(false);
  EXPECT_TRUE(video->enabled());
  EXPECT_FALSE(audio->enabled());
}

// Without a camera or microphone the impolite side must still offer: the polite child unit
// never does.
TEST_F(PeerConnectionTest, FailedCaptureStillEndsInAnOffer) {
  // Both errors are set before make(), since capture is part of the preparation.
  engine->cameraError = wr::Error("NotFoundError: no camera");
  engine->microphoneError = wr::Error("NotAllowedError: no microphone");
  auto connection = make(kImpolite);
  settle();

  EXPECT_TRUE(logs->has("NotFoundError: no camera"));
  EXPECT_TRUE(logs->has("NotAllowedError: no microphone"));
  EXPECT_TRUE(pc().addedTracks.empty());
  // No track was captured, so there is no local stream either, and callers have to expect null.
  EXPECT_EQ(connection->localStream(), nullptr);
  const auto offers = sentOf("sdp");
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].data["type"], "OFFER");
}

TEST_F(PeerConnectionTest, AnswerWithoutLocalOfferIsIgnoredAndALaterOfferIsAnswered) {
  auto connection = make(kPolite);

  // The polite side has not sent an offer, so there is nothing this answer could belong to.
  deliver(*connection, RtcMessageSubtype::sdp, sdp("ANSWER", "v=0 stray-answer"));
  settle();
  EXPECT_TRUE(logs->has("Ignoring answer - collision"));
  // The engine was not even asked to apply the answer; the list of requests would show an attempt.
  EXPECT_TRUE(pc().remoteRequested.empty());

  deliver(*connection, RtcMessageSubtype::sdp, sdp("OFFER", "v=0 remote-offer"));
  // The first SDP message is the empty one from the preparation, so the answer is the second, at
  // index 1.
  ASSERT_TRUE(runUntil([&] { return sentOf("sdp").size() == 2; }));
  ASSERT_EQ(pc().remoteSet.size(), 1u);
  EXPECT_EQ(pc().remoteSet[0].type, "offer");
  EXPECT_EQ(pc().remoteSet[0].sdp, "v=0 remote-offer");
  EXPECT_EQ(pc().answerConstraints.size(), 1u);
  ASSERT_EQ(pc().localSet.size(), 1u);
  EXPECT_EQ(pc().localSet[0].type, "answer");
  EXPECT_EQ(sentOf("sdp")[1].data, sdp("ANSWER", "v=0 fake-answer"));
}

TEST_F(PeerConnectionTest, BusyMarkDropsADescriptionWhileAnotherIsApplied) {
  auto connection = make(kImpolite);  // has a local offer: an answer applies

  deliver(*connection, RtcMessageSubtype::sdp, sdp("ANSWER", "v=0 first"));
  // Delivered without running the main loop in between, so the first description is still being
  // applied and this one is dropped, not queued.
  deliver(*connection, RtcMessageSubtype::sdp, sdp("OFFER", "v=0 second"));
  settle();
  ASSERT_EQ(pc().remoteRequested.size(), 1u);
  EXPECT_EQ(pc().remoteSet.at(0).type, "answer");
  EXPECT_EQ(pc().remoteSet.at(0).sdp, "v=0 first");

  // A refused description clears the mark too; the next one is accepted.
  pc().remoteError = wr::Error("bad sdp");
  // The engine refuses this one with the error set above; what matters is that the next offer is
  // not taken for a collision.
  deliver(*connection, RtcMessageSubtype::sdp, sdp("OFFER", "v=0 refused"));
  settle();
  EXPECT_EQ(logs->count("Could not set remote description bad sdp "), 1);
  // The error is not reset here, yet this offer is applied: the fake reports it for a single
  // description.
  deliver(*connection, RtcMessageSubtype::sdp, sdp("OFFER", "v=0 third"));
  // Looks at the last message, since the impolite side's own offer from the preparation is in the
  // list too.
  ASSERT_TRUE(runUntil([&] { return !sentOf("sdp").empty() && sentOf("sdp").back().data["type"] == "ANSWER"; }));
  EXPECT_EQ(pc().remoteSet.back().sdp, "v=0 third");
}

TEST_F(PeerConnectionTest, ANegotiationAskedForWhileAnsweringLeavesAfterTheAnswer) {
  auto connection = make(kPolite);
  settle();
  ASSERT_EQ(sentOf("sdp").size(), 1u);  // the polite side's first empty description

  deliver(*connection, RtcMessageSubtype::sdp, sdp("OFFER", "v=0 remote-offer"));
  pc().fireRenegotiationNeeded();  // the engine asks while the offer is still being answered
  settle();
  const auto descriptions = sentOf("sdp");
  // The empty description from the preparation, the answer, and then a new empty one for the
  // renegotiation the engine asked for.
  ASSERT_EQ(descriptions.size(), 3u);
  EXPECT_EQ(descriptions[1].data["type"], "ANSWER");
  EXPECT_TRUE(descriptions[2].data.is_null());  // asked only once the peer has its answer
}

TEST_F(PeerConnectionTest, EmptySdpAndRenegotiationMakeTheImpoliteSideOfferWhileNotConnected) {
  auto connection = make(kImpolite);
  settle();
  ASSERT_EQ(sentOf("sdp").size(), 1u);

  // An empty description asks the receiver to make an offer.
  deliver(*connection, RtcMessageSubtype::sdp);
  ASSERT_TRUE(runUntil([&] { return sentOf("sdp").size() == 2; }));
  EXPECT_EQ(sentOf("sdp")[1].data["type"], "OFFER");

  pc().fireConnectionState(wr::PeerConnectionState::connected);
  EXPECT_EQ(connection->connectionState().value(), wr::PeerConnectionState::connected);
  pc().fireRenegotiationNeeded();
  settle();
  // Still two: while the link is connected, the engine's wish is logged but no offer leaves.
  EXPECT_EQ(sentOf("sdp").size(), 2u);
  EXPECT_TRUE(logs->has("Renegotiation Needed Connection State RTCPeerConnectionStateConnected"));

  // Once the link is no longer connected, the same event leads to a third offer.
  pc().fireConnectionState(wr::PeerConnectionState::disconnected);
  pc().fireRenegotiationNeeded();
  EXPECT_TRUE(runUntil([&] { return sentOf("sdp").size() == 3; }));
}

TEST_F(PeerConnectionTest, CandidatesTravelAsLists) {
  auto connection = make(kPolite);

  // Local candidates: one per "addIce" list, an absent line index written as -1.
  pc().fireCandidate({"candidate:1 1 udp 1 10.0.0.1 5000 typ host", "0", std::nullopt});
  // Read without settle(): the candidate is sent while the engine's event is being handled.
  const auto out = sentOf("addIce");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(
      out[0].data,
      json::parse(R"([{"sdp": "candidate:1 1 udp 1 10.0.0.1 5000 typ host", "sdpMLineIndex": -1, "sdpMid": "0"}])"));

  // Remote candidates: a list is added, a single object is not.
  const auto one = json::parse(R"({"sdp": "candidate:a", "sdpMLineIndex": 0, "sdpMid": "0"})");
  deliver(*connection, RtcMessageSubtype::addIce, one);
  // A bare object is dropped without an exception, although the same candidate is accepted inside
  // a list below.
  EXPECT_TRUE(pc().candidates.empty());
  deliver(*connection, RtcMessageSubtype::addIce,
          json::array({one, json::parse(R"({"sdp": "candidate:b", "sdpMLineIndex": -1})")}));
  ASSERT_EQ(pc().candidates.size(), 2u);
  EXPECT_EQ(pc().candidates[0].candidate, "candidate:a");
  EXPECT_EQ(pc().candidates[0].sdpMid, "0");
  EXPECT_EQ(pc().candidates[0].sdpMLineIndex, 0);
  EXPECT_EQ(pc().candidates[1].sdpMid, std::nullopt);
  // The -1 on the wire turns back into "no index", the reverse of what is written for local
  // candidates; a missing sdpMid becomes an empty optional.
  EXPECT_EQ(pc().candidates[1].sdpMLineIndex, std::nullopt);
  // Two lines for the two candidates of the list; the bare object was not logged either.
  EXPECT_EQ(logs->count("Adding candidate candidate:"), 2);
}

TEST_F(PeerConnectionTest, WithoutEngineConnectionCandidatesAreLoggedAndDropped) {
  // Set before make(), which creates the engine connection. make() still returns a prepared
  // connection, so a failure here does not block the preparation.
  engine->createError = wr::Error("no ICE agent");
  auto connection = make(kImpolite);
  EXPECT_TRUE(logs->has("no ICE agent"));
  EXPECT_EQ(connection->engineConnection(), nullptr);

  deliver(*connection, RtcMessageSubtype::addIce,
          json::array({json::parse(R"({"sdp": "candidate:early", "sdpMLineIndex": 0})")}));
  // The line is written before the candidate would reach the engine, so it appears although no
  // connection is there to take it.
  EXPECT_EQ(logs->count("Adding candidate candidate:early"), 1);
}

TEST_F(PeerConnectionTest, RemoteVideoShowsExceptPlayback) {
  auto connection = make(kPolite);
  auto stream = [](const std::string& id) { return std::make_shared<test::FakeStream>(id); };
  auto track = [](const std::string& id, const std::string& kind) {
    return std::make_shared<test::FakeTrack>(id, kind);
  };
  const auto video = stream("video");

  pc().fireTrack({track("remote-video", "video"), {video}, nullptr});
  pc().fireTrack({track("playback-video", "video"), {stream("playback")}, nullptr});
  pc().fireTrack({track("remote-audio", "audio"), {stream("audio")}, nullptr});
  // The playback video comes after the remote one and must not replace it; the audio track does
  // not touch the renderer.
  EXPECT_EQ(remote->src, video);
}

TEST_F(PeerConnectionTest, OnlyThePeerIsHeardAndItsByeStops) {
  auto connection = make(kPolite);
  settle();
  // Taken after settle(), so the polite side's first message is already part of the count.
  const auto before = provider->published.size();

  for (auto subtype : {RtcMessageSubtype::sdp, RtcMessageSubtype::addIce, RtcMessageSubtype::bye}) {
    // Well-formed data for each subtype, so that a message is dropped because of its sender and
    // not because of its form.
    json data = subtype == RtcMessageSubtype::sdp ? sdp("OFFER", "v=0 intruder")
                : subtype == RtcMessageSubtype::addIce
                    ? json::array({json::parse(R"({"sdp": "c", "sdpMLineIndex": 0})")})
                    : json(nullptr);
    deliver(*connection, subtype, data, "intruder");
  }
  // The form without payload asks for a negotiation, so from a stranger it must not cause a
  // message either.
  deliver(*connection, RtcMessageSubtype::sdp, nullptr, "intruder");
  settle();
  EXPECT_TRUE(pc().remoteRequested.empty());
  EXPECT_TRUE(pc().candidates.empty());
  EXPECT_EQ(provider->published.size(), before);
  EXPECT_TRUE(connection->prepared());

  // Fetched before the "bye", because the connection drops its engine connection when it stops,
  // and the flags are checked after that.
  auto engineConnection = engine->connection();
  auto stream = engine->streams.at(0);
  deliver(*connection, RtcMessageSubtype::bye);
  // The checks follow without running the main loop: "bye" tears everything down before
  // messageReceived() returns.
  EXPECT_FALSE(connection->prepared());
  EXPECT_TRUE(engineConnection->closed);
  EXPECT_TRUE(engineConnection->disposed);
  EXPECT_EQ(connection->engineConnection(), nullptr);
  EXPECT_TRUE(stream->disposed);
  EXPECT_EQ(local->src, nullptr);
  EXPECT_EQ(remote->src, nullptr);
  // Both observables are closed on stop, not just set to a last state.
  EXPECT_TRUE(connection->connectionState().isClosed());
  EXPECT_TRUE(connection->iceConnectionState().isClosed());
  EXPECT_EQ(engine->deviceChange, nullptr);

  // Stopped: an empty SDP no longer negotiates.
  deliver(*connection, RtcMessageSubtype::sdp);
  // Gives a late message the chance to be published before the count is compared.
  settle();
  EXPECT_EQ(provider->published.size(), before);
}

}  // namespace
}  // namespace quilo
