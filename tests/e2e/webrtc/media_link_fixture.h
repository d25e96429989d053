// The parent side's peer connection and a child unit (simulated or in a browser) on one real
// TLS broker: the fixture of the media link tests.
#pragma once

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

namespace quilo {

namespace api = plugin_api::webrtc;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::commandLine;
using test::LogRecorder;
using test::MosquittoBroker;
using test::runUntil;

constexpr const char* kGroup = "g1";
constexpr const char* kBaby = "baby-1";

// A test starts the child first and then calls link(), because link() reads the child's id that
// start() has stored. After that the tests watch remote_ for pictures, child_ for the words the
// child prints, and pc_ for the state of the connection. Which side is polite follows from the two
// ids: "a-parent" against "z-child" makes the parent polite, "z-parent" against "a-child" makes it
// impolite.
class MediaLink : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = LogRecorder::install();
    engine_ = quilo_webrtc::createGstWebRtcEngine();
    api::EngineOptions options;
    options.muteRemoteAudio = true;
    engine_->setOptions(options);
    // PeerConnection::make() in link() is given renderers but no engine, so the override has to
    // stand before link() runs. That way the connection and its two renderers belong to the same
    // engine.
    setWebRtcEngineOverride(engine_);
    local_ = engine_->createVideoRenderer();
    remote_ = engine_->createVideoRenderer();
    auto o = MqttProviderOptions::defaults();
    // The broker is reached over TLS with a certificate from its own authority, which the provider
    // has to accept besides its defaults.
    o.extraCaFile = broker_.caFile();
    provider_ = MqttProviderImpl::create(std::make_shared<ManualNetworkConnectivity>(), o);
  }

  void TearDown() override {
    // The logs are printed before anything is taken down, while the recorder and the child still
    // hold their lines. The precision cuts a log line at 3000 bytes, as a session description can
    // be very long.
    if (HasFailure()) {
      for (const auto& line : logs_->lines("")) std::fprintf(stderr, "  log: %.3000s\n", line.c_str());
      if (child_)
        for (const auto& line : child_->lines()) std::fprintf(stderr, "  child: %s\n", line.c_str());
    }
    // A test may end before start() or link() has finished, so these members can still be null.
    // The connection stops first, while its messenger, broker and child are still there.
    if (pc_) pc_->stop();
    pc_.reset();
    child_.reset();
    // The subscription's callback holds a plain pointer to this fixture, so it must be gone before
    // the members are destroyed.
    if (messenger_) messenger_->unsubscribeFromAll();
    provider_->disconnect();
    local_->dispose();
    remote_->dispose();
    setWebRtcEngineOverride(nullptr);
    LogRecorder::uninstall();
  }

  // Call this before link(), so that the connection is made with the option set. Starting from the
  // current options keeps the muted remote audio of SetUp().
  void useTestSources() {
    auto options = engine_->options();
    options.useTestSources = true;
    engine_->setOptions(options);
  }

  // The simulated child unit's command line on this test's broker, filming `baby`.
  std::vector<std::string> childArgv(const std::string& childId, const std::string& baby = kBaby,
                                     const std::string& fps = "30") const {
    return commandLine({{QUILO_CHILD_UNIT_SIM},
                        broker_.childOptions(),
                        {"--group", kGroup, "--device-id", childId, "--baby", baby, "--width", "640", "--height", "360",
                         "--fps", fps}});
  }

  // The simulated child unit.
  void startChild(const std::string& childId, std::vector<std::string> extra = {}) {
    auto argv = childArgv(childId);
    argv.insert(argv.end(), extra.begin(), extra.end());
    start(childId, argv, 20s);
  }

  // The child unit page in headless Chromium, through the broker's WebSocket listener.
  void startBrowserChild(const std::string& childId, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"node",
                                     std::string(QUILO_SOURCE_DIR) + "/tests/interop/run_child.mjs",
                                     "--broker-wss",
                                     "wss://127.0.0.1:" + std::to_string(broker_.wssPort()),
                                     "--broker-user",
                                     MosquittoBroker::kUser,
                                     "--broker-password",
                                     MosquittoBroker::kPassword,
                                     "--ca-file",
                                     broker_.caFile(),
                                     "--group",
                                     kGroup,
                                     "--device-id",
                                     childId,
                                     "--baby",
                                     kBaby};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The browser child gets 90 seconds against 20 for the simulated one, since Node and Chromium
    // have to come up and load the page before it can be ready.
    start(childId, argv, 90s);
  }

  void start(const std::string& childId, const std::vector<std::string>& argv, std::chrono::seconds deadline) {
    childId_ = childId;
    child_ = std::make_unique<ChildProcess>(argv);
    // "ready" is the child's own word that it is up; link() is called after it, so the parent does
    // not begin with a child that is still starting.
    ASSERT_TRUE(runUntil([&] { return child_->saw("ready"); }, deadline)) << "the child unit did not start";
  }

  // The parent's baby messenger, its rtc messages handed to the peer connection.
  // A monitored baby's broker settings on this test's broker.
  MqttSettings babySettings(const std::string& parentId, const std::string& baby = kBaby) const {
    MqttSettings settings;
    settings.serverSettings = std::make_shared<const MqttServerSettings>(MqttServerSettings{
        MqttBrokerServer{"127.0.0.1", broker_.port(), MosquittoBroker::kUser, std::string(MosquittoBroker::kPassword)},
        "local broker"});
    settings.deviceId = parentId;
    settings.groupId = kGroup;
    settings.role = DeviceRole::master;
    settings.subjectId = baby;
    settings.appVersion = "1.0.0";
    settings.deviceInfo = {"parent", "Linux"};
    return settings;
  }

  // Needs start() to have run, as childId_ names the peer. Without ICE servers the two sides have
  // to find each other directly, which works because both run on this machine.
  void link(const std::string& parentId, std::vector<IceServer> iceServers = {}) {
    messenger_ = Messenger::make(babySettings(parentId), provider_);
    ASSERT_TRUE(runUntil([&] { return provider_->connectionState().value() == MqttConnectionState::connected; }, 20s));
    messenger_->subscribe(CoreMessageType::rtc, owner_, [this](const AnyMessage& message) {
      // Messages of another type are passed over, and so is an rtc message while pc_ is null,
      // which it is until the assignment below and again once TearDown() has reset it.
      if (auto* rtc = std::get_if<RtcMessage>(&message); rtc && pc_) pc_->messageReceived(*rtc);
    });
    pc_ = PeerConnection::make(messenger_, std::move(iceServers), parentId, childId_, local_, remote_);
    stateSubscription_ =
        pc_->connectionState().listen([this](const api::PeerConnectionState& s) { states_.push_back(s); });
  }

  // The count runs over the renderer's whole life, so a test for new pictures passes the count it
  // has already seen plus a margin. With 200 frames before and a margin of 10, the wait ends at
  // frame 211; the default of 0 is met by the first frame.
  bool framesFlow(std::uint64_t beyond = 0, std::chrono::seconds deadline = 30s) {
    return runUntil([&] { return remote_->framesReceived() > beyond; }, deadline);
  }

  // Members are destroyed in reverse order, so the broker, declared first, outlives the provider,
  // the messenger and the child that talk to it.
  MosquittoBroker broker_;
  std::shared_ptr<LogRecorder> logs_;
  std::shared_ptr<api::WebRtcEngine> engine_;
  api::RendererPtr local_, remote_;
  std::shared_ptr<MqttProviderImpl> provider_;
  std::shared_ptr<Messenger> messenger_;
  // Only the identity of this object matters: it marks whose subscription it is, and the number
  // inside is never read.
  std::shared_ptr<int> owner_ = std::make_shared<int>(0);
  std::shared_ptr<PeerConnection> pc_;
  std::unique_ptr<ChildProcess> child_;
  std::string childId_;
  std::vector<api::PeerConnectionState> states_;
  // Declared after states_, so the listener that appends to states_ is gone before the vector is.
  Subscription stateSubscription_;
};

}  // namespace quilo
