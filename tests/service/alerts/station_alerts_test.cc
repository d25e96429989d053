// The station's alert table: which status changes raise which alert, the noise that has to last,
// the once-a-minute limit and the parent's switches.
#include "service/alerts/station_alerts.h"

#include <gtest/gtest.h>

#include <vector>

namespace quilo {
namespace {

using namespace std::chrono_literals;
using Kind = StationAlertKind;

// Alerts are collected in sent_ instead of being shown, and time moves only when a test changes
// now_, so the limits can be checked to the second.
class StationAlertsTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{};
  std::vector<StationAlert> sent_;
  StationAlerts alerts_{[this](const StationAlert& a) { sent_.push_back(a); }, [this] { return now_; }};

  // A quiet starting point: asleep, charging and connected. Each table row departs from it in the
  // fields it is about.
  static BabyStatus linked() {
    BabyStatus s;
    s.activity = ActiveState::inactive;
    s.battery = {80, BatteryState::charging};
    s.childLinked = true;
    s.mediaLinkUp = true;
    return s;
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> k;
    for (const auto& a : sent_) k.push_back(a.kind);
    return k;
  }
};

// One row of the table: before shapes the status reported first, after changes that same status
// for the second report. Plain function pointers suffice because the lambdas capture nothing.
struct Change {
  const char* name;
  void (*before)(BabyStatus&);
  void (*after)(BabyStatus&);
  std::vector<Kind> expected;
};

TEST_F(StationAlertsTest, EachStatusChangeRaisesItsKindAndNothingElse) {
  const std::vector<Change> table = {
      {"woke up", [](BabyStatus&) {}, [](BabyStatus& s) { s.activity = ActiveState::active; }, {Kind::awake}},
      {"first report awake is no change",
       [](BabyStatus& s) { s.activity = ActiveState::unknown; },
       [](BabyStatus& s) { s.activity = ActiveState::active; },
       {}},
      {"fell asleep",
       [](BabyStatus& s) { s.activity = ActiveState::active; },
       [](BabyStatus& s) { s.activity = ActiveState::inactive; },
       {}},
      {"unplugged",
       [](BabyStatus&) {},
       [](BabyStatus& s) { s.battery.state = BatteryState::unplugged; },
       {Kind::unplugged}},
      {"first report unplugged",
       [](BabyStatus& s) { s.battery = {}; },
       [](BabyStatus& s) {
         // The battery was unknown until now, so there is no earlier plugged-in state to have
         // changed from.
         s.battery = {87, BatteryState::unplugged};
       },
       {}},
      {"battery falls below 10",
       [](BabyStatus& s) {
         s.battery = {10, BatteryState::unplugged};
       },
       [](BabyStatus& s) {
         // Ten is not yet low; the step from 10 to 9 crosses the limit.
         s.battery = {9, BatteryState::unplugged};
       },
       {Kind::batteryLow}},
      {"low but charging",
       [](BabyStatus& s) {
         s.battery = {10, BatteryState::charging};
       },
       [](BabyStatus& s) {
         s.battery = {5, BatteryState::charging};
       },
       {}},
      {"unplugged while low",
       [](BabyStatus& s) {
         s.battery = {5, BatteryState::charging};
       },
       [](BabyStatus& s) {
         // The level stays at 5, yet low battery is raised as well, because it counts only off the
         // charger. It comes before the unplugged alert.
         s.battery = {5, BatteryState::unplugged};
       },
       {Kind::batteryLow, Kind::unplugged}},
      {"child unit left", [](BabyStatus&) {}, [](BabyStatus& s) { s.childLinked = false; }, {Kind::offline}},
      {"media link drops", [](BabyStatus&) {}, [](BabyStatus& s) { s.mediaLinkUp = false; }, {}},
  };
  for (const auto& row : table) {
    // A new object for each row, since the rows share the id "baby" and would otherwise inherit
    // its last status and its one-minute limit.
    StationAlerts alerts([this](const StationAlert& a) { sent_.push_back(a); }, [this] { return now_; });
    sent_.clear();
    auto status = linked();
    row.before(status);
    // The first status only gives later ones something to be compared with and must raise nothing.
    alerts.update("baby", status);
    ASSERT_TRUE(sent_.empty()) << row.name << ": the first status raised something";
    row.after(status);
    alerts.update("baby", status);
    EXPECT_EQ(kinds(), row.expected) << row.name;
    for (const auto& a : sent_) EXPECT_EQ(a.subjectId, "baby");
  }
}

TEST_F(StationAlertsTest, NoiseCountsOnlyOnceItLastsAndOncePerSpell) {
  auto status = linked();
  status.noiseThreshold = 60;
  // Moves the clock before reporting, so later is the time since the previous report.
  const auto hear = [&](int level, std::chrono::seconds later) {
    now_ += later;
    status.noiseLevel = level;
    alerts_.update("baby", status);
  };
  hear(90, 0s);
  hear(90, 2s);
  hear(60, 1s);  // at the threshold is not above it: the spell ends
  hear(90, 1s);
  hear(90, 2s);
  EXPECT_TRUE(sent_.empty()) << "a noise shorter than the lasting time raised";
  // The noise must last 3 seconds. The first spell reached 2 before the quiet report; the second
  // began one second after that and reaches 3 here.
  hear(90, 1s);
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::noise});
  hear(95, 5s);
  // Well past the minute, so it is the unbroken spell and not the repeat limit that keeps this
  // silent.
  hear(95, 120s);
  EXPECT_EQ(sent_.size(), 1u) << "one long spell raised twice";
}

TEST_F(StationAlertsTest, AKindRepeatsForABabyOnlyAfterAMinuteButOtherBabiesAndKindsAreFree) {
  alerts_.raise("mia", Kind::linkLost);
  now_ += 59s;
  alerts_.raise("mia", Kind::linkLost);
  alerts_.raise("leo", Kind::linkLost);
  alerts_.raise("mia", Kind::offline);
  // Mia's repeat at 59 seconds is dropped, while another baby and another kind pass.
  EXPECT_EQ(sent_.size(), 3u);
  // Sixty seconds after the alert that was sent. The dropped attempt at 59 seconds did not restart
  // the minute.
  now_ += 1s;
  alerts_.raise("mia", Kind::linkLost);
  ASSERT_EQ(sent_.size(), 4u);
  EXPECT_EQ(sent_.back(), (StationAlert{"mia", Kind::linkLost}));
}

TEST_F(StationAlertsTest, AKindTurnedOffIsSilentAndDoesNotUseUpTheMinute) {
  alerts_.setSwitches("mia", StationAlertSwitches{}.with(Kind::awake, false));
  auto status = linked();
  alerts_.update("mia", status);
  status.activity = ActiveState::active;
  alerts_.update("mia", status);
  // Leo needs a first report asleep, because status already says awake and a first report raises
  // nothing.
  alerts_.update("leo", linked());
  alerts_.update("leo", status);
  EXPECT_EQ(sent_, (std::vector<StationAlert>{{"leo", Kind::awake}}));
  alerts_.setSwitches("mia", StationAlertSwitches{});
  // The clock has not moved since the silenced alert, so this passes only if that one was never
  // counted.
  alerts_.raise("mia", Kind::awake);
  EXPECT_EQ(sent_.size(), 2u) << "turning the kind on again must not wait for a minute";
}

TEST(StationAlertSwitches, KeepOnlyTheKindsTurnedOffAndReadBadTextAsAllOn) {
  const auto switches =
      StationAlertSwitches{}.with(StationAlertKind::noise, false).with(StationAlertKind::offline, false);
  // Only the kinds turned off are stored, so a kind missing from the text is on.
  EXPECT_EQ(switches.toJson(), R"(["noise","offline"])");
  EXPECT_EQ(StationAlertSwitches::fromJson(switches.toJson()), switches);
  // Unknown names and entries that are not strings are skipped without losing the valid ones
  // around them.
  EXPECT_EQ(StationAlertSwitches::fromJson(R"(["noise","laterKind",3,"offline"])"), switches);
  // Covers text that does not parse as well as valid JSON that is not a list.
  for (const char* bad : {"", "{", "{\"noise\":false}", "null"}) {
    EXPECT_EQ(StationAlertSwitches::fromJson(bad), StationAlertSwitches{}) << bad;
  }
}

}  // namespace
}  // namespace quilo
