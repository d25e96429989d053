// The parent side's peer connection against the simulated child unit, through a real TLS
// broker: negotiation by the polite rule, media both ways, the child dropping its media, "bye".
#include <gtest/gtest.h>

#include <chrono>

#include "core/mqtt/messenger.h"
#include "core/mqtt/mqtt_provider_impl.h"
#include "core/mqtt/mqtt_test_support.h"
#include "core/webrtc/peer_connection.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "plugins/webrtc/gst/gst_engine.h"
#include "support/child_process.h"
#include "support/main_loop.h"
#include "support/mosquitto.h"

#ifndef QUILO_CHILD_UNIT_SIM
#error "the media link tests need the simulated child unit"
#endif

namespace quilo {
namespace {

namespace api = plugin_api::webrtc;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::LogRecorder;
using test::MosquittoBroker;
using test::runUntil;

constexpr const char* kGroup = "g1";
constexpr const char* kBaby = "baby-1";

class MediaLink : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = LogRecorder::install();
    engine_ = quilo_webrtc::createGstWebRtcEngine();
    api::EngineOptions options;
    options.muteRemoteAudio = true;
    engine_->setOptions(options);
    setWebRtcEngineOverride(engine_);
    local_ = engine_->createVideoRenderer();
    remote_ = engine_->createVideoRenderer();
    auto o = MqttProviderOptions::defaults();
    o.extraCaFile = broker_.caFile();
    provider_ = MqttProviderImpl::create(std::make_shared<ManualNetworkConnectivity>(), o);
  }

  void TearDown() override {
    if (HasFailure()) {
      for (const auto& line : logs_->lines("")) std::fprintf(stderr, "  log: %.3000s\n", line.c_str());
      if (child_)
        for (const auto& line : child_->lines()) std::fprintf(stderr, "  child: %s\n", line.c_str());
    }
    if (pc_) pc_->stop();
    pc_.reset();
    child_.reset();
    if (messenger_) messenger_->unsubscribeFromAll();
    provider_->disconnect();
    local_->dispose();
    remote_->dispose();
    setWebRtcEngineOverride(nullptr);
    LogRecorder::uninstall();
  }

  void useTestSources() {
    auto options = engine_->options();
    options.useTestSources = true;
    engine_->setOptions(options);
  }

  void startChild(const std::string& childId, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {QUILO_CHILD_UNIT_SIM,
                                     "--broker-host", "127.0.0.1",
                                     "--broker-port", std::to_string(broker_.port()),
                                     "--broker-user", MosquittoBroker::kUser,
                                     "--broker-password", MosquittoBroker::kPassword,
                                     "--ca-file", broker_.caFile(),
                                     "--group", kGroup,
                                     "--device-id", childId,
                                     "--baby", kBaby,
                                     "--width", "640", "--height", "360", "--fps", "30"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    childId_ = childId;
    child_ = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(runUntil([&] { return child_->saw("ready"); }, 20s)) << "the simulated child unit did not start";
  }

  // The parent's baby messenger, its rtc messages handed to the peer connection.
  void link(const std::string& parentId) {
    MqttSettings settings;
    settings.serverSettings = std::make_shared<const MqttServerSettings>(MqttServerSettings{
        MqttBrokerServer{"127.0.0.1", broker_.port(), MosquittoBroker::kUser, std::string(MosquittoBroker::kPassword)},
        "local broker"});
    settings.deviceId = parentId;
    settings.groupId = kGroup;
    settings.role = DeviceRole::master;
    settings.subjectId = kBaby;
    settings.appVersion = "1.0.0";
    settings.deviceInfo = {"parent", "Linux"};
    messenger_ = Messenger::make(settings, provider_);
    ASSERT_TRUE(runUntil([&] { return provider_->connectionState().value() == MqttConnectionState::connected; }, 20s));
    messenger_->subscribe(CoreMessageType::rtc, owner_, [this](const AnyMessage& message) {
      if (auto* rtc = std::get_if<RtcMessage>(&message); rtc && pc_) pc_->messageReceived(*rtc);
    });
    pc_ = PeerConnection::make(messenger_, {}, parentId, childId_, local_, remote_);
    stateSubscription_ = pc_->connectionState().listen([this](const api::PeerConnectionState& s) { states_.push_back(s); });
  }

  bool framesFlow(std::uint64_t beyond = 0, std::chrono::seconds deadline = 30s) {
    return runUntil([&] { return remote_->framesReceived() > beyond; }, deadline);
  }

  MosquittoBroker broker_;
  std::shared_ptr<LogRecorder> logs_;
  std::shared_ptr<api::WebRtcEngine> engine_;
  api::RendererPtr local_, remote_;
  std::shared_ptr<MqttProviderImpl> provider_;
  std::shared_ptr<Messenger> messenger_;
  std::shared_ptr<int> owner_ = std::make_shared<int>(0);
  std::shared_ptr<PeerConnection> pc_;
  std::unique_ptr<ChildProcess> child_;
  std::string childId_;
  std::vector<api::PeerConnectionState> states_;
  Subscription stateSubscription_;
};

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

TEST_F(MediaLink, ByeFromTheChildStopsTheConnection) {
  startChild("z-child");
  link("a-parent");
  ASSERT_TRUE(framesFlow());
  child_->send("bye");
  EXPECT_TRUE(runUntil([&] { return !pc_->prepared() && !pc_->engineConnection(); }, 10s));
}

}  // namespace
}  // namespace quilo
