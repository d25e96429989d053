/*
 * Feeds a device discoverer with texts through a fake MQTT provider, as if a broker had sent them,
 * and checks the device list, the change events and the texts published in return. The fixture
 * sets the identity and the listeners before it reports the connected state, so each test body
 * starts with the subscriptions made and one ping already published. Counts of pings in the tests
 * include that first one. The last part adds a fake list of the group's devices and checks which
 * announcing devices are offered once a list is loaded, and when it is loaded again.
 */
#include <gtest/gtest.h>

#include "core/discovery/device_discoverer.h"
#include "core/mqtt/mqtt_test_support.h"
#include "support/main_loop.h"

namespace quilo {
namespace {

using nlohmann::json;
using test::FakeMqttProvider;

// Contains the group id that SetUp puts into the settings, so the two have to change together.
constexpr const char* kDiscovery = "quilo3/g1/deviceDiscovery";

// Builds the text a peer would publish: an "info" envelope with the device data spliced in. The
// subtype tells a ping from a pong, and the role is given by its exact enum name, such as "slave".
std::string announcement(const std::string& sender, const std::string& subtype, const std::string& role,
                         const std::vector<std::string>& subjects, const std::string& name = "Phone") {
  const DiscoveryDeviceData data{.version = "3.1",
                                 .platform = "android",
                                 .role = fromExactName<DeviceRole>(role),
                                 .subjectIds = subjects,
                                 .deviceName = name,
                                 .coreVersion = "2.0"};
  return spliceEnvelope(Message{sender, 1000, "info", subtype}.toJson(), data.toJson());
}

// The device under test is "me" in group g1; other sender ids stand for peers.
class DeviceDiscovererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MqttSettings settings;
    settings.deviceId = "me";
    settings.groupId = "g1";
    settings.appVersion = "1.0.0";
    settings.deviceInfo = {"Debian GNU/Linux", "Debian GNU/Linux 12 (bookworm)"};
    discoverer->setSettings(settings);
    // Cancelled at once: if this listener were still called, each update would count twice and the
    // event checks below would fail.
    discoverer->updates().listen([this](const Unit&) { ++events; }).cancel();
    // Listens before the state change, so an update caused by connecting itself would be counted
    // too.
    updates = discoverer->updates().listen([this](const Unit&) { ++events; });
    // Comes last because connecting triggers the subscriptions and the ping, and both need the
    // group and device ids from the settings.
    provider->state.set(MqttConnectionState::connected);
  }
  // Keeps the order in which devices() lists them, so comparisons check the order as well as the
  // content.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& d : discoverer->devices()) out.push_back(d.identifier);
    return out;
  }
  // Parses each published text again and keeps those of one subtype. An envelope without a subtype
  // does not match, because the lookup then gives null.
  std::vector<json> sent(const std::string& subtype) const {
    std::vector<json> out;
    for (const auto& p : provider->published) {
      auto j = json::parse(p.text);
      if (j["subtype"] == subtype) out.push_back(j);
    }
    return out;
  }

  // Must stay above the discoverer: members are initialized in the order of declaration, and the
  // next line uses this one.
  std::shared_ptr<FakeMqttProvider> provider = std::make_shared<FakeMqttProvider>();
  std::shared_ptr<DeviceDiscovererImpl> discoverer = DeviceDiscovererImpl::create(provider);
  Subscription updates;
  int events = 0;
};

TEST_F(DeviceDiscovererTest, OnConnectionSubscribesAndAnnouncesItself) {
  EXPECT_EQ(provider->subscribed, (std::vector<std::string>{kDiscovery, "quilo3/g1/control/callToMonitor",
                                                            "quilo3/g1/control/takeSnapshot"}));
  ASSERT_EQ(provider->published.size(), 1u);
  EXPECT_EQ(provider->published[0].topic, kDiscovery);
  const auto ping = json::parse(provider->published[0].text);
  // dump() writes the keys sorted, so this compares the content whatever the order on the wire.
  // The name is the first of the two deviceInfo texts; no role and no subject were set, which
  // gives "undefined" and an empty list.
  EXPECT_EQ(ping["data"].dump(),
            R"({"appState":"foreground","coreVersion":"0.1","deviceName":"Debian GNU/Linux","isPlaybackActive":false,)"
            R"("permissionStatus":0,"platform":"linux","role":"undefined","subjectIds":[],"version":"1.0.0"})");
  // The raw text is checked as well because parsing loses the key order: the payload comes first
  // in the envelope and begins with version, platform and role.
  EXPECT_TRUE(
      provider->published[0].text.starts_with(R"({"data":{"version":"1.0.0","platform":"linux","role":"undefined",)"));
  EXPECT_EQ(ping["sender"], "me");
  EXPECT_EQ(ping["subtype"], "ping");
  EXPECT_EQ(events, 0);  // no change yet, nothing replayed
}

TEST_F(DeviceDiscovererTest, KeepsDevicesInOrderOfFirstSight) {
  // A pong is recorded without an answer, so the single pong expected below belongs to the ping
  // that follows.
  provider->deliver(kDiscovery, announcement("cam-b", "pong", "slave", {"s1"}, "B"));
  provider->deliver(kDiscovery, announcement("cam-a", "ping", "slave", {"s1", "s2"}, "A"));
  EXPECT_EQ(sent("pong").size(), 1u);  // a ping is answered
  EXPECT_EQ(ids(), (std::vector<std::string>{"cam-b", "cam-a"}));
  // Both devices serve s1, and the one seen first wins. Only cam-a has s2, and nobody has s3,
  // which gives an empty result.
  EXPECT_EQ(discoverer->getSlaveDevice("s1")->identifier, "cam-b");
  EXPECT_EQ(discoverer->getSlaveDevice("s2")->identifier, "cam-a");
  EXPECT_FALSE(discoverer->getSlaveDevice("s3"));

  // An update replaces the data but keeps the place, even when it announces again.
  provider->deliver(kDiscovery, announcement("cam-a", "pong", "slave", {"s1"}, "A2"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"cam-b", "cam-a"}));
  EXPECT_EQ(discoverer->getDevice("cam-a")->deviceName, "A2");
  EXPECT_EQ(discoverer->getDevice("cam-a")->coreVersion, "2.0");
  EXPECT_TRUE(discoverer->getDevice("cam-a")->online);
  EXPECT_EQ(discoverer->getSlaveDevice("s1")->identifier, "cam-b");

  // "bye" removes; a "bye" of an unknown device still tells of a change.
  const int before = events;
  // A bye has no payload, hence the nullopt in place of device data.
  provider->deliver(kDiscovery, spliceEnvelope(Message{"cam-b", 1, "info", "bye"}.toJson(), std::nullopt));
  provider->deliver(kDiscovery, spliceEnvelope(Message{"ghost", 1, "info", "bye"}.toJson(), std::nullopt));
  EXPECT_EQ(ids(), std::vector<std::string>{"cam-a"});
  EXPECT_EQ(events, before + 2);
  // With cam-b gone, cam-a is the first device left that serves s1.
  EXPECT_EQ(discoverer->getSlaveDevice("s1")->identifier, "cam-a");
  // After a bye, the device comes back at the end.
  provider->deliver(kDiscovery, announcement("cam-b", "pong", "slave", {"s1"}, "B"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"cam-a", "cam-b"}));

  // The repository reads the same answer.
  DeviceDiscoveryRepositoryImpl repository(discoverer);
  // The repository answers with a task, which is run to its end here before the result is read.
  // Both devices serve s1 again, but cam-a now stands first.
  auto found = test::runTask(repository.getSlaveDeviceInUse("s1"));
  EXPECT_EQ(found->identifier, "cam-a");
}

TEST_F(DeviceDiscovererTest, EachConnectedReportAnnouncesAgainButMessagesAreHandledOnce) {
  // Setting the same value again still counts as a report: one ping comes from SetUp, the second
  // from here.
  provider->state.set(MqttConnectionState::connected);
  EXPECT_EQ(sent("ping").size(), 2u);
  // If the second report had registered the message handler once more, this ping would be answered
  // twice.
  provider->deliver(kDiscovery, announcement("cam", "ping", "slave", {}));
  EXPECT_EQ(sent("pong").size(), 1u);
}

TEST_F(DeviceDiscovererTest, IgnoresItsOwnEchoAndUnreadableAnnouncementsFail) {
  // The sender is the device's own id, as when the broker returns its own ping on a topic it
  // subscribes to.
  provider->deliver(kDiscovery, announcement("me", "ping", "undefined", {}));
  EXPECT_TRUE(discoverer->devices().empty());
  EXPECT_TRUE(sent("pong").empty());
  // A ping without payload is answered, then fails to record.
  EXPECT_THROW(provider->deliver(kDiscovery, spliceEnvelope(Message{"x", 1, "info", "ping"}.toJson(), std::nullopt)),
               FormatException);
  EXPECT_TRUE(discoverer->devices().empty());
}

TEST_F(DeviceDiscovererTest, RefusesACallToMonitorThisDevice) {
  // The call differs just in the device it is meant for; a refusal is due when that is this
  // device.
  auto call = [](const std::string& deviceId) {
    return spliceEnvelope(Message{"cam", 1, "control", "callToMonitor"}.toJson(),
                          CallToMonitorData{.subjectId = "s1", .deviceId = deviceId}.toJson());
  };
  // Three messages that must not draw a refusal: a call for another device, a call without data,
  // and another control subtype.
  provider->deliver("quilo3/g1/control/callToMonitor", call("someone-else"));
  provider->deliver("quilo3/g1/control/callToMonitor",
                    spliceEnvelope(Message{"cam", 1, "control", "callToMonitor"}.toJson(), std::nullopt));
  provider->deliver("quilo3/g1/control/takeSnapshot",
                    spliceEnvelope(Message{"cam", 1, "control", "takeSnapshot"}.toJson(), R"({"subjectId":"s1"})"));
  EXPECT_TRUE(sent("monitoringRejected").empty());
  provider->deliver("quilo3/g1/control/callToMonitor", call("me"));
  const auto rejected = sent("monitoringRejected");
  ASSERT_EQ(rejected.size(), 1u);
  // The reason travels as a bare text in "data", not as an object, and goes out on the discovery
  // topic instead of the control topic the call came in on.
  EXPECT_EQ(rejected[0]["data"], "unimplemented");
  EXPECT_EQ(rejected[0]["type"], "info");
  EXPECT_EQ(provider->published.back().topic, kDiscovery);
}

TEST_F(DeviceDiscovererTest, SendsTheCallToMonitorAndReportsRefusals) {
  discoverer->callToMonitor("s1", "cam");
  // Refers into the provider's vector, so it has to be read before anything more is published,
  // which could move the elements.
  const auto& call = provider->published.back();
  EXPECT_EQ(call.topic, "quilo3/g1/control/callToMonitor");
  EXPECT_EQ(json::parse(call.text)["data"], json({{"subjectId", "s1"}, {"deviceId", "cam"}}));

  std::vector<MonitoringRejectionReason> reasons;
  auto rejection = [](const std::string& data) {
    return spliceEnvelope(Message{"cam", 1, "info", "monitoringRejected"}.toJson(), data);
  };
  provider->deliver(kDiscovery, rejection(R"("isSlave")"));  // no callback yet: ignored
  discoverer->setMonitoringRejectedCallback([&reasons](MonitoringRejectionReason r) { reasons.push_back(r); });
  provider->deliver(kDiscovery, rejection(R"("inBackground")"));
  provider->deliver(kDiscovery, rejection(R"({"reason":"isSlave"})"));  // not a text: ignored
  // A text that names no known reason is an error, and it gets here because deliver() lets
  // exceptions of the receivers through.
  EXPECT_THROW(provider->deliver(kDiscovery, rejection(R"("bored")")), FormatException);
  // Of the four rejections delivered, one arrived with a callback set and a readable reason.
  EXPECT_EQ(reasons, std::vector<MonitoringRejectionReason>{MonitoringRejectionReason::inBackground});
}

}  // namespace
}  // namespace quilo

namespace quilo {
namespace {

// The group's device list: the one loaded last, and what loading it once more brings.
struct FakeDirectory : GroupDeviceDirectory {
  // Empty optional: no list loaded yet, which is different from a loaded list without devices.
  std::optional<std::vector<std::string>> loaded;
  // Becomes the loaded list at the next reload, so a test fills it before the message that causes
  // one.
  std::vector<std::string> onReload;
  int reloads = 0;
  std::optional<std::vector<std::string>> knownDeviceIds() const override { return loaded; }
  // Has no suspension point: once the body runs, the count and the list change together.
  Task<void> reloadDevices() override {
    ++reloads;
    loaded = onReload;
    co_return;
  }
};

TEST_F(DeviceDiscovererTest, OnlyDevicesOfTheGroupsListAreOfferedAndAnUnknownOneLoadsTheListOnceMore) {
  // Installed before the first message so that no log line is missed, and removed at the end of
  // the test because this fixture has no TearDown.
  auto logs = test::LogRecorder::install();
  auto directory = std::make_shared<FakeDirectory>();
  discoverer->setDeviceDirectory(directory);
  // Accepted while no list is loaded; it still counts below, where the list contains it.
  provider->deliver(kDiscovery, announcement("cam-early", "pong", "slave", {"s1"}));
  EXPECT_EQ(directory->reloads, 0) << "before the list is loaded there is nothing to check";

  // cam-new is missing here but present in onReload, so finding it takes a reload.
  directory->loaded = {"cam-early", "cam-a"};
  directory->onReload = {"cam-early", "cam-a", "cam-new"};
  provider->deliver(kDiscovery, announcement("cam-a", "pong", "slave", {"s2"}));
  EXPECT_EQ(directory->reloads, 0);
  provider->deliver(kDiscovery, announcement("cam-new", "pong", "slave", {"s3"}));
  // Loading the list is a task, so the main loop is run until the device appears.
  EXPECT_TRUE(test::runUntil([&] { return discoverer->getDevice("cam-new").has_value(); }));
  EXPECT_EQ(directory->reloads, 1) << "a newly paired unit is found by loading the list again";

  // Stands in neither list: the second reload does not bring it, so it must not be offered.
  provider->deliver(kDiscovery, announcement("cam-stranger", "pong", "slave", {"s1"}));
  EXPECT_TRUE(test::runUntil([&] { return directory->reloads == 2; }));
  provider->deliver(kDiscovery, announcement("cam-stranger", "ping", "slave", {"s1"}));
  EXPECT_EQ(directory->reloads, 2) << "a device still unknown loads nothing more";
  EXPECT_EQ(ids(), (std::vector<std::string>{"cam-early", "cam-a", "cam-new"}));
  // cam-stranger announced s1 as well, but a device that is not in the list is no candidate.
  EXPECT_EQ(discoverer->getSlaveDevice("s1")->identifier, "cam-early");
  // One line for two announcements: the second one is dropped without another log entry.
  EXPECT_EQ(logs->count("Ignoring device cam-stranger: the group's device list does not know it"), 1);
  test::LogRecorder::uninstall();
}

}  // namespace
}  // namespace quilo
